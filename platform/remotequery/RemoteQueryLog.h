#pragma once
// Logging category of the remote-query client. Never log passwords or the
// literal values of a statement: log what happened, not what was sent.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRemoteQuery)
