/*
 * Joins the SQL lines into a request, hands it to the session and keeps what comes back: a result
 * set from an open, affected-row counts from an execution. Field access goes through one check
 * that throws while no result is held, so a caller cannot mistake a failed open for an empty
 * answer. Display formats are keyed by column position and live no longer than the result they
 * were set for, so they have to be set again after each open. Cells are turned into grid values on
 * request, numbers through their column's format.
 */
#include "platform/remotequery/Query.h"

#include "platform/remotequery/QueryError.h"

#include <algorithm>
#include <limits>

namespace remotequery {

namespace {

// The wire carries 64-bit counts and the callers take int, so a count outside the range sticks at
// its end: 3000000000 becomes 2147483647 instead of wrapping to a negative number.
int clampedCount(std::int64_t n) {
    return static_cast<int>(
        std::clamp<std::int64_t>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The query was asked what it cannot answer: after a failed open (which has told the member why)
// the work at hand cannot be finished.
QueryError usage(const QString& detail) {
    return QueryError(
        QueryError::Kind::Usage,
        QStringLiteral("자료를 불러오지 못해 이 작업을 마칠 수 없습니다. 잠시 후 다시 시도하시기 바랍니다."), detail);
}

// The answer lacks a field the program needs: the server's tables are not what the program expects.
QueryError missingField(const QString& detail) {
    return QueryError(QueryError::Kind::Usage,
                      QStringLiteral("자료 서버에서 받은 자료에 필요한 항목이 없습니다. 고객지원센터에 문의하시기 "
                                     "바랍니다."),
                      detail);
}

} // namespace

Query::Query(Session& session, QObject* parent)
    : QObject(parent)
    , m_session(session) {}

void Query::setSql(const QString& text) {
    m_lines = QStringList{text};
}

void Query::clearSql() {
    m_lines.clear();
}

void Query::addSqlLine(const QString& line) {
    m_lines.append(line);
}

// The last line gets its break too: the lines "select a" and "from t" give "select a\nfrom t\n".
// Text given to setSql is one entry, whatever breaks it already holds.
QString Query::sql() const {
    QString text;
    for (const QString& line : m_lines) {
        text += line;
        text += u'\n';
    }
    return text;
}

// Records the text before the request goes out, so lastSentSql() also tells what was sent when the
// request fails.
std::string Query::sentText() {
    m_lastSentSql = sql();
    return m_lastSentSql.toStdString();
}

// Closing first means that a throw from the session leaves the query closed rather than holding
// the previous rows. Reopening therefore raises resultChanged twice, for the drop and for the new
// result. afterOpen comes before the second one, so its handlers can set display formats before
// views read the cells.
void Query::open() {
    close();
    // A negative limit counts as 0, no limit; cast directly, -1 would ask for 4294967295 rows.
    protocol::OpenRequest request{sentText(), static_cast<std::uint32_t>(std::max(m_fetchLimit, 0)),
                                  m_tableName.toStdString(), m_keyFields.toStdString()};
    m_result = m_session.fetch(std::move(request), m_waitLimit);
    Q_EMIT afterOpen();
    Q_EMIT resultChanged();
}

// The result is gone before the signal, so a listener that asks isOpen() gets false. Closing a
// closed query raises nothing.
void Query::close() {
    m_formats.clear();
    if (!m_result)
        return;
    m_result.reset();
    Q_EMIT resultChanged();
}

int Query::execute() {
    m_affectedRows = 0;
    const std::vector<std::int64_t> counts = m_session.run(protocol::ExecuteRequest{sentText()}, m_waitLimit);
    // front() relies on the session, which rejects an answer to an execute unless it holds exactly
    // one count.
    m_affectedRows = clampedCount(counts.front());
    return m_affectedRows;
}

// The sum is built from the unclamped counts and clamped once at the end: two counts of 2000000000
// are returned as they are, while affectedRows() becomes 2147483647.
std::vector<int> Query::executeBatch(const QStringList& statements) {
    protocol::BatchRequest request;
    m_affectedRows = 0;
    m_lastSentSql.clear();
    for (const QString& s : statements) {
        request.statements.push_back(s.toStdString());
        m_lastSentSql += s + u'\n';
    }
    const std::vector<std::int64_t> counts = m_session.run(std::move(request), m_waitLimit);
    std::vector<int> result;
    std::int64_t total = 0;
    for (std::int64_t c : counts) {
        result.push_back(clampedCount(c));
        total += c;
    }
    m_affectedRows = clampedCount(total);
    return result;
}

const protocol::ResultSet& Query::openResult() const {
    if (!m_result)
        throw usage(QStringLiteral("the query %1 is closed: its fields cannot be read").arg(objectName()));
    return *m_result;
}

const protocol::ResultSet& Query::resultSet() const {
    return openResult();
}

int Query::recordCount() const {
    return static_cast<int>(openResult().rowCount());
}

int Query::fieldCount() const {
    return static_cast<int>(openResult().columns().size());
}

// With three fields, 0 to 2 pass. A closed query throws from fieldCount() before an index of 0 or
// more is compared.
std::size_t Query::checkedColumn(int index) const {
    if (index < 0 || index >= fieldCount())
        throw missingField(QStringLiteral("the query %1 has no field number %2").arg(objectName()).arg(index));
    return static_cast<std::size_t>(index);
}

Field Query::field(int index) const {
    return Field(*this, checkedColumn(index));
}

// An unknown name gives nullopt, which lets callers probe for an optional field; a closed query
// still throws.
std::optional<int> Query::fieldIndex(const QString& name) const {
    const auto i = openResult().columnIndex(name.toStdString());
    if (!i)
        return std::nullopt;
    return static_cast<int>(*i);
}

Field Query::fieldByName(const QString& name) const {
    const auto i = fieldIndex(name);
    if (!i)
        throw missingField(QStringLiteral("the query %1 has no field %2").arg(objectName(), name));
    return Field(*this, static_cast<std::size_t>(*i));
}

void Query::setDisplayFormat(const QString& fieldName, const QString& pattern) {
    const auto i = fieldIndex(fieldName);
    if (!i)
        throw missingField(QStringLiteral("the query %1 has no field %2").arg(objectName(), fieldName));
    // The pattern is parsed before the map is touched, so an unsupported one throws and leaves the
    // earlier format in place, with no signal raised.
    m_formats.insert_or_assign(static_cast<std::size_t>(*i), NumberFormat(pattern));
    Q_EMIT displayFormatChanged(*i);
}

const NumberFormat* Query::displayFormat(int column) const {
    const auto format = m_formats.find(static_cast<std::size_t>(column));
    // A negative column wraps to a huge key in the lookup above; the sign test keeps it from ever
    // counting as a match.
    return column >= 0 && format != m_formats.end() ? &format->second : nullptr;
}

QVariant Query::displayValue(int row, int column) const {
    const protocol::ResultSet& rs = openResult();
    const std::size_t c = checkedColumn(column);
    const protocol::Value v = rs.value(static_cast<std::size_t>(row), c);
    // Integers and floating-point cells share this path, so a pattern such as "#,##0" groups both
    // alike.
    const auto number = [&](double d) -> QVariant { return shownNumber(d, displayFormat(column)).text; };
    return std::visit(
        [&](const auto& cell) -> QVariant {
            using T = std::decay_t<decltype(cell)>;
            // Null becomes an invalid QVariant, which differs from the empty string of an empty
            // text cell.
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return number(static_cast<double>(cell));
            else if constexpr (std::is_same_v<T, double>)
                return number(cell);
            else if constexpr (std::is_same_v<T, std::string_view>)
                return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
            else if constexpr (std::is_same_v<T, protocol::Date>)
                return QDate(cell.year, cell.month, cell.day);
            else
                return QTime::fromMSecsSinceStartOfDay(static_cast<int>(cell.msecs));
        },
        v);
}

} // namespace remotequery
