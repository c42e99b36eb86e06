#pragma once

#include <QString>

#include "dbadmin/admin_result.h"

namespace zelvar {

// Bulk content for load tests and benchmarks, added to an existing database.

// Adds `count` two-way turnstiles (Vexa Acesso, in operation), numbered after the
// highest terminal number; fails when that would pass 255 (numbers travel as one byte).
AdminResult generateTerminals(const QString& path, int count);

// Adds `count` active people with badges 100001, 100002, ... (after any generated
// before), each allowed at every terminal in operation.
AdminResult generatePeople(const QString& path, int count);

}  // namespace zelvar
