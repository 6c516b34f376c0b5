/*
 * Turns what a database delivers as text into typed cells of a ResultSet, and derives the names
 * and types of computed columns. appendTextForm() picks a conversion by column type; the date and
 * time parsers report bad text as nullopt, which it turns into a DatabaseError naming the column.
 * A cell is appended only after its text has been converted completely.
 */
#include "server/db/ResultValues.h"

#include "server/db/Database.h"

#include <charconv>
#include <cstdlib>

namespace server {

namespace {

// Changes ASCII letters only, independent of the locale, so the bytes of other UTF-8 characters
// stay as they are.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Reads exactly `width` digits.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
    // Checked before any character is read, so a text that is too short gives nullopt.
    if (at + width > text.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// The message leaves out the value itself. Being noreturn, it also lets the cases of
// appendTextForm() end without a break.
[[noreturn]] void notOfType(std::string_view columnName, std::string_view what) {
    throw DatabaseError("value",
                        "column " + std::string(columnName) + " holds a value that is not " + std::string(what));
}

} // namespace

// Cuts a computed column down to its function's name, the form aggregateType() compares with: "
// sum (x)" becomes "SUM" and "count(*)" becomes "COUNT".
std::string resultColumnName(std::string_view nameFromDatabase) {
    std::string_view name = trimmed(nameFromDatabase);
    if (const auto paren = name.find('('); paren != std::string_view::npos)
        name = trimmed(name.substr(0, paren));
    std::string out(name);
    for (char& c : out)
        c = upper(c);
    return out;
}

// Expects the upper-case name. Others, such as MIN and MAX, give nullopt and leave the type to the
// caller.
std::optional<protocol::ColumnType> aggregateType(std::string_view resultName) {
    if (resultName == "COUNT")
        return protocol::ColumnType::Integer;
    if (resultName == "SUM" || resultName == "TOTAL" || resultName == "AVG")
        return protocol::ColumnType::Float;
    return std::nullopt;
}

std::optional<protocol::Date> parseIsoDate(std::string_view text) {
    text = trimmed(text);
    // The length must be exactly ten, so a date followed by a time is refused. It is tested first,
    // which makes the two index reads valid.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31)
        return std::nullopt;
    return protocol::Date{*y, static_cast<std::uint8_t>(*m), static_cast<std::uint8_t>(*d)};
}

std::optional<protocol::TimeOfDay> parseIsoTime(std::string_view text) {
    text = trimmed(text);
    if (text.size() < 8 || text[2] != ':' || text[5] != ':')
        return std::nullopt;
    const auto h = digits(text, 0, 2), m = digits(text, 3, 2), s = digits(text, 6, 2);
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59)
        return std::nullopt;
    std::uint32_t msecs = 0;
    if (text.size() > 8) {
        // A fraction of a second: keep the milliseconds, drop the rest.
        if (text[8] != '.' || text.size() == 9)
            return std::nullopt;
        // The weight falls from 100 to 10, 1 and then 0: ".1234" gives 100 + 20 + 3 + 0 = 123.
        // Later digits add nothing but must still be digits.
        std::uint32_t scale = 100;
        for (std::size_t i = 9; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            msecs += static_cast<std::uint32_t>(text[i] - '0') * scale;
            scale /= 10;
        }
    }
    // Milliseconds since midnight: "01:02:03.5" is 3723 seconds, so 3723000 + 500 = 3723500.
    return protocol::TimeOfDay{static_cast<std::uint32_t>((*h * 3600 + *m * 60 + *s) * 1000) + msecs};
}

void appendTextForm(protocol::ResultSet& rows, protocol::ColumnType type, std::string_view text,
                    std::string_view columnName) {
    switch (type) {
    case protocol::ColumnType::Integer: {
        std::int64_t v = 0;
        const auto t = trimmed(text);
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole text must be used up, so "12.0" is refused, as is a number beyond 64 bits.
        if (ec != std::errc{} || end != t.data() + t.size())
            notOfType(columnName, "a whole number");
        rows.appendInteger(v);
        return;
    }
    case protocol::ColumnType::Float: {
        // strtod needs a terminating null, which a string_view does not promise.
        const std::string copy(trimmed(text));
        char* end = nullptr;
        const double v = std::strtod(copy.c_str(), &end);
        // Empty text needs its own test, because there the end pointer equals the expected end.
        if (copy.empty() || end != copy.c_str() + copy.size())
            notOfType(columnName, "a number");
        rows.appendFloat(v);
        return;
    }
    case protocol::ColumnType::Text:
        // Text is passed on untrimmed, unlike the other types.
        rows.appendText(text);
        return;
    case protocol::ColumnType::Date:
        if (const auto d = parseIsoDate(text)) {
            rows.appendDate(*d);
            return;
        }
        notOfType(columnName, "a date (YYYY-MM-DD)");
    case protocol::ColumnType::Time:
        if (const auto t = parseIsoTime(text)) {
            rows.appendTime(*t);
            return;
        }
        notOfType(columnName, "a time of day (HH:MM:SS)");
    }
    notOfType(columnName, "of a known type");
}

} // namespace server
