/*
 * Copies result sets cell by cell, with chosen cells replaced by null or by a given password. Two
 * of the functions share one copying loop steered by a per-column rule; the third builds rows for
 * a different column list and settles names and types before copying a cell. Each source row
 * yields one output row.
 */
#include "server/guard/MemberRows.h"

#include <functional>
#include <optional>

namespace server {
namespace {

constexpr std::string_view kIdColumn = "G_ID";
constexpr std::string_view kPasswordColumn = "G_PASS";

void append(protocol::ResultSet& out, const protocol::Value& v) {
    struct {
        protocol::ResultSet& out;
        void operator()(std::monostate) const { out.appendNull(); }
        void operator()(std::int64_t i) const { out.appendInteger(i); }
        void operator()(double d) const { out.appendFloat(d); }
        void operator()(std::string_view s) const { out.appendText(s); }
        void operator()(protocol::Date d) const { out.appendDate(d); }
        void operator()(protocol::TimeOfDay t) const { out.appendTime(t); }
    } visitor{out};
    std::visit(visitor, v);
}

// A copy of the rows with the cells of one column (or of all columns but one) replaced.
using CellRule = std::function<std::optional<protocol::Value>(std::size_t column)>;

// An empty optional from the rule keeps the cell; one holding monostate overwrites it with null.
// The rule sees the column index alone, so a column is treated alike in all rows.
protocol::ResultSet rewritten(const protocol::ResultSet& rows, const CellRule& replacement) {
    protocol::ResultSet out(rows.columns());
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        for (std::size_t c = 0; c < rows.columns().size(); ++c)
            append(out, replacement(c).value_or(rows.value(r, c)));
        out.endRow();
    }
    return out;
}

} // namespace

protocol::ResultSet onlyMemberIds(const protocol::ResultSet& rows) {
    const auto id = rows.columnIndex(kIdColumn);
    // If G_ID is absent, id is empty and equals no index, so every cell turns null.
    return rewritten(
        rows, [&](std::size_t c) { return c == id ? std::nullopt : std::optional<protocol::Value>(std::monostate{}); });
}

std::optional<protocol::ResultSet> answerFromRows(const protocol::ResultSet& rows,
                                                  const std::vector<protocol::Column>& columns,
                                                  std::string_view password) {
    std::vector<std::size_t> from;
    from.reserve(columns.size());
    for (const protocol::Column& column : columns) {
        const auto index = rows.columnIndex(column.name);
        // One unusable column rejects the whole answer, even when there are no rows.
        if (!index || rows.columns()[*index].type != column.type)
            return std::nullopt;
        from.push_back(*index);
    }
    const auto passwordColumn = rows.columnIndex(kPasswordColumn);
    protocol::ResultSet out(columns);
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        // The given password replaces whatever G_PASS holds, null included. Asking for G_PASS,
        // G_ID with source indexes 1, 0 makes from {1, 0}.
        for (const std::size_t c : from)
            append(out, c == passwordColumn ? protocol::Value(password) : rows.value(r, c));
        out.endRow();
    }
    return out;
}

protocol::ResultSet withoutPasswords(protocol::ResultSet rows) {
    const auto column = rows.columnIndex(kPasswordColumn);
    if (!column)
        return rows;
    return rewritten(rows, [&](std::size_t c) {
        return c == *column ? std::optional<protocol::Value>(std::monostate{}) : std::nullopt;
    });
}

} // namespace server
