/*
 * Reads one column of a query's first row and converts the cell to the type asked for. Values come
 * through currentValue(), which fetches the result set from the query anew, so a closed query
 * throws and an empty result reads as null. The numeric, date and time getters throw a Usage error
 * for a cell type they cannot convert, while asText() accepts every type.
 */
#include "platform/remotequery/Field.h"

#include "platform/remotequery/Query.h"
#include "platform/remotequery/QueryError.h"

#include <cmath>
#include <limits>

namespace remotequery {

namespace {

// Merges several lambdas into one callable, so that std::visit picks the one matching the cell's
// type by overload resolution.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

QueryError notConvertible(const QString& field, const char* to) {
    return QueryError(
        QueryError::Kind::Usage,
        QStringLiteral("자료 서버에서 받은 자료의 값을 읽을 수 없습니다. 고객지원센터에 문의하시기 바랍니다."),
        QStringLiteral("the value of the field %1 cannot be read as %2").arg(field, QLatin1String(to)));
}

// The current record: the first row, or nothing in an empty result set.
protocol::Value currentValue(const Query& q, std::size_t column) {
    const protocol::ResultSet& rs = q.resultSet();
    if (rs.rowCount() == 0)
        return std::monostate{};
    return rs.value(0, column);
}

} // namespace

QString Field::name() const {
    return QString::fromStdString(m_query->resultSet().columns().at(m_column).name);
}

bool Field::isNull() const {
    return std::holds_alternative<std::monostate>(currentValue(*m_query, m_column));
}

double Field::asFloat() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [](std::int64_t v) { return static_cast<double>(v); },
                          [](double v) { return v; },
                          [this](std::string_view v) {
                              bool ok = false;
                              const double d =
                                  QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())).toDouble(&ok);
                              if (!ok)
                                  throw notConvertible(name(), "a number");
                              return d;
                          },
                          [this](auto) -> double { throw notConvertible(name(), "a number"); },
                      },
                      currentValue(*m_query, m_column));
}

int Field::asInteger() const {
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(asFloat());
    // Written as a negated range test so that NaN, for which every comparison is false, throws
    // too; casting such a value to int would be undefined.
    if (!(rounded >= std::numeric_limits<int>::min() && rounded <= std::numeric_limits<int>::max()))
        throw notConvertible(name(), "an integer");
    return static_cast<int>(rounded);
}

QString Field::asText() const {
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 reads as 0.3. Times lose
    // their milliseconds in the ISO form.
    return std::visit(
        Overloaded{
            [](std::monostate) { return QString(); },
            [](std::int64_t v) { return QString::number(v); },
            [](double v) { return QString::number(v, 'g', 15); },
            [](std::string_view v) { return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())); },
            [](protocol::Date d) { return QDate(d.year, d.month, d.day).toString(Qt::ISODate); },
            [](protocol::TimeOfDay t) {
                return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t.msecs)).toString(Qt::ISODate);
            },
        },
        currentValue(*m_query, m_column));
}

// Text is not parsed here, so a date held in a text cell throws; null gives an invalid QDate.
QDate Field::asDate() const {
    const protocol::Value v = currentValue(*m_query, m_column);
    if (std::holds_alternative<std::monostate>(v))
        return {};
    if (const auto* d = std::get_if<protocol::Date>(&v))
        return QDate(d->year, d->month, d->day);
    throw notConvertible(name(), "a date");
}

QTime Field::asTime() const {
    const protocol::Value v = currentValue(*m_query, m_column);
    if (std::holds_alternative<std::monostate>(v))
        return {};
    if (const auto* t = std::get_if<protocol::TimeOfDay>(&v))
        return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t->msecs));
    throw notConvertible(name(), "a time");
}

} // namespace remotequery
