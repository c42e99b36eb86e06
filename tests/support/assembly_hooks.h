#pragma once

#include "machine/driver.h"

namespace zelvar::test {

// The server takes the kind of its database from the file's name (DBACESSO.FDB,
// DBQUIMBEL.FDB); a test database is named otherwise and is the access-control kind, as
// a driver without these hooks takes it.
inline void accessControlDatabase(DriverHooks& hooks) {
    hooks.baseAcesso = {};
    hooks.baseMensalidades = {};
}

}  // namespace zelvar::test
