#include "platform/remotequery/QueryError.h"

namespace remotequery {

QueryError::QueryError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(message) {}

} // namespace remotequery
