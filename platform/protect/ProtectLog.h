#pragma once
// Logging category of the password protection. Never logs a password or key bytes.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcProtect)
