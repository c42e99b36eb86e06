#pragma once

#include <QLoggingCategory>

namespace zelvar {
Q_DECLARE_LOGGING_CATEGORY(lcLink)
}
