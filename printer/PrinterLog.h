#pragma once
// Logging category of the print spool on the client side.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPrinter)
