#pragma once
// The one error type of the remote-query client. Its text (what(), message()) is a Korean
// sentence for the member, since it may reach the top-level error report; the technical detail
// goes to the log under fax.remotequery when the error is made, and stays readable through detail().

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

    // message: what the member is told; detail: what happened, for the log (never a password
    // or a literal value of a statement).
    QueryError(Kind kind, const QString& message, const QString& detail);

    Kind kind() const { return m_kind; }
    bool isTransportFailure() const { return m_kind == Kind::Transport; }
    // The member's text (what() holds the same text in UTF-8).
    const QString& message() const { return m_message; }
    const QString& detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_message;
    QString m_detail;
};

} // namespace remotequery
