#include "platform/remotequery/QueryError.h"

#include "platform/remotequery/Log.h"

namespace remotequery {

QueryError::QueryError(Kind kind, const QString& message, const QString& detail)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(message)
    , m_detail(detail) {
    qCWarning(lcData).noquote() << detail;
}

} // namespace remotequery
