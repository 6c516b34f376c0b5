/*
 * Defines the logging category that the data helpers write their warnings to.
 */
#include "data/DataLog.h"

Q_LOGGING_CATEGORY(lcData, "fax.data")
