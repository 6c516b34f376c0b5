/*
 * Defines the logging category lcData, which logging rules address as "fax.data".
 */
#include "platform/remotequery/Log.h"

Q_LOGGING_CATEGORY(lcData, "fax.data")
