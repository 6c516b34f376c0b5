/*
 * Builds the exception and logs its detail as a warning at once, so an error that is caught and
 * dropped still leaves a trace.
 */
#include "platform/remotequery/QueryError.h"

#include "platform/remotequery/RemoteQueryLog.h"

namespace remotequery {

QueryError::QueryError(Kind kind, const QString& message, const QString& detail)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(message)
    , m_detail(detail) {
    qCWarning(lcRemoteQuery).noquote() << detail;
}

} // namespace remotequery
