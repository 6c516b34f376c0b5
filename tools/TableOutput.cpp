/*
 * Writes a query result as tab-separated lines or as CSV. writeTable walks the rows and passes
 * each value to oneLineText or csvCell; both start from cellText, which has one overload for each
 * type a value can hold, so the formats differ only in escaping, separators and line ends.
 */
#include "tools/TableOutput.h"

#include <cstdio>

namespace faxdb {

namespace {

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, its quotes doubled.
// Texts come from members (names, file paths); one that a spreadsheet would take for a formula
// is kept as text by a leading apostrophe. Numbers stay numbers, negative ones included.
std::string csvCell(const protocol::Value& v) {
    std::string text = cellText(v);
    // Only texts are tested, so the number -5000 stays a number while the text "=1+2" becomes
    // '=1+2. This comes before the quoting, so that the apostrophe ends up inside the quotes.
    if (std::holds_alternative<std::string_view>(v) && !text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        text.insert(0, 1, '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

} // namespace

std::string numberText(double v) {
    char buf[32];
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3, and 5000.0 as
    // 5000. From 1e15 on, the exponent form appears.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string cellText(const protocol::Value& v) {
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return numberText(d); }
        std::string operator()(std::string_view s) const { return std::string(s); }
        std::string operator()(protocol::Date d) const {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, static_cast<unsigned>(d.month),
                          static_cast<unsigned>(d.day));
            return buf;
        }
        std::string operator()(protocol::TimeOfDay t) const {
            // 3723045 milliseconds give s = 3723 and ms = 45, printed as 01:02:03.045; whole
            // seconds get no fraction.
            const unsigned s = t.msecs / 1000, ms = t.msecs % 1000;
            char buf[24];
            std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
            std::string text = buf;
            if (ms) {
                std::snprintf(buf, sizeof buf, ".%03u", ms);
                text += buf;
            }
            return text;
        }
    } visitor;
    return std::visit(visitor, v);
}

// Keeps each row on one line and its columns countable, since a raw tab or line break would look
// like a separator.
std::string oneLineText(const protocol::Value& v) {
    std::string out;
    for (char c : cellText(v))
        out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return out;
}

void writeTable(const protocol::ResultSet& rows, TableFormat format, std::ostream& out) {
    const bool csv = format == TableFormat::Csv;
    const char* separator = csv ? "," : "\t";
    const char* lineEnd = csv ? "\r\n" : "\n";
    // The title row is written even when there are no rows.
    for (std::size_t c = 0; c < rows.columns().size(); ++c)
        out << (c ? separator : "") << rows.columns()[c].name;
    out << lineEnd;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        for (std::size_t c = 0; c < rows.columns().size(); ++c) {
            const protocol::Value v = rows.value(r, c);
            out << (c ? separator : "") << (csv ? csvCell(v) : oneLineText(v));
        }
        out << lineEnd;
    }
}

} // namespace faxdb
