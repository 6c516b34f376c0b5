#pragma once
// A query object: SQL text, open/close/execute through a session, and the result set of the last
// open kept compactly in its wire form. Reading fields of a closed query throws QueryError, which
// is how callers tell a failed open from an empty one.

#include "platform/remotequery/Field.h"
#include "platform/remotequery/NumberFormat.h"
#include "platform/remotequery/Session.h"
#include "protocol/ResultSet.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <optional>
#include <vector>

namespace remotequery {

class Query : public QObject {
    Q_OBJECT
public:
    explicit Query(Session& session, QObject* parent = nullptr);
    // The session it runs through (why its last request failed: Session::lastTransportFailure).
    const Session& session() const { return m_session; }

    // SQL text: the next open or execution sends each line followed by a line break.
    void setSql(const QString& text);
    void clearSql();
    void addSqlLine(const QString& line);
    QString sql() const;
    // The text of the last request this query sent (open or execute).
    const QString& lastSentSql() const { return m_lastSentSql; }

    // Named in every open; the server may use them, the client never writes back.
    void setTableName(const QString& name) { m_tableName = name; }
    const QString& tableName() const { return m_tableName; }
    void setKeyFields(const QString& fields) { m_keyFields = fields; }
    const QString& keyFields() const { return m_keyFields; }
    // The most rows an open fetches; 0: no limit.
    void setFetchLimit(int rows) { m_fetchLimit = rows; }
    int fetchLimit() const { return m_fetchLimit; }
    // The longest wait for a free pooled connection; nullopt: without limit.
    void setConnectionWaitLimit(Session::WaitLimit limit) { m_waitLimit = limit; }
    Session::WaitLimit connectionWaitLimit() const { return m_waitLimit; }

    // Runs the SELECT and keeps its result; after a failure the query is closed. Throws QueryError.
    void open();
    // Drops the result set and its fields (and their display formats).
    void close();
    bool isOpen() const { return m_result.has_value(); }

    // Runs a statement that returns no rows; returns (and keeps) the affected-row count, which is
    // 0 after a failure.
    int execute();
    // Runs the statements in one transaction, all or none; returns one count per statement and
    // keeps their sum as the affected-row count.
    std::vector<int> executeBatch(const QStringList& statements);
    int affectedRows() const { return m_affectedRows; }

    // All of these throw QueryError(Usage) on a closed query or an unknown field.
    int recordCount() const;
    int fieldCount() const;
    Field field(int index) const;
    Field fieldByName(const QString& name) const;
    std::optional<int> fieldIndex(const QString& name) const;
    const protocol::ResultSet& resultSet() const;

    // Display format of a numeric field, used by the grid model. Throws for an unknown field or
    // an unsupported pattern.
    void setDisplayFormat(const QString& fieldName, const QString& pattern);
    // The display format of a field, or nullptr when it has none (or the query is closed).
    const NumberFormat* displayFormat(int column) const;
    // The cell as a grid shows it: numbers as text (shownNumber), dates and times as such, null as
    // nothing.
    QVariant displayValue(int row, int column) const;

Q_SIGNALS:
    // After every successful open, before resultChanged.
    void afterOpen();
    // The result set was replaced or dropped.
    void resultChanged();
    void displayFormatChanged(int column);

private:
    const protocol::ResultSet& openResult() const;
    std::size_t checkedColumn(int index) const;
    std::string sentText();

    Session& m_session;
    QStringList m_lines;
    QString m_lastSentSql;
    QString m_tableName;
    QString m_keyFields;
    int m_fetchLimit = 0;
    Session::WaitLimit m_waitLimit;
    std::optional<protocol::ResultSet> m_result;
    std::map<std::size_t, NumberFormat> m_formats;
    int m_affectedRows = 0;
};

} // namespace remotequery
