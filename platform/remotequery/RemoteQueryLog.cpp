/*
 * Defines the logging category that the remote-query sources write through.
 */
#include "platform/remotequery/RemoteQueryLog.h"

Q_LOGGING_CATEGORY(lcRemoteQuery, "fax.remotequery")
