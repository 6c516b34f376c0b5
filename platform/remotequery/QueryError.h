#pragma once
// The one error type of the remote-query client.

#include <QString>
#include <stdexcept>

namespace remotequery {

class QueryError : public std::runtime_error {
public:
    enum class Kind {
        Transport,        // no connection in time, a broken send, no complete answer in time, a malformed answer
        Refused,          // the server answered the request with an error
        NoFreeConnection, // every pooled connection stayed busy for the query's wait limit
        Usage,            // the program asked something the query cannot answer (closed, no such field)
    };

    QueryError(Kind kind, const QString& message);

    Kind kind() const { return m_kind; }
    bool isTransportFailure() const { return m_kind == Kind::Transport; }
    // The user-readable text (what() holds the same text in UTF-8).
    const QString& message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

} // namespace remotequery
