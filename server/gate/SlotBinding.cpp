/*
 * Turns one literal of a statement into a typed parameter, or refuses it with a message that tells
 * what was expected and not what was sent. bindLiteral branches on the kind of the place, takes
 * the quotes off where the place holds quoted text, and leaves ranges, dates and number forms to
 * the small checks above it. Accepted numbers are passed on as they were written, so no digits are
 * lost here. No state is kept between calls.
 */
#include "server/gate/SlotBinding.h"

#include "cp949/Cp949Codec.h"
#include "server/gate/ShapeText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace server {
namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

enum class Width { Bits32, Bits64 };

// Digits with an optional '-' that fit a signed integer of the width, so every backend binds them
// as one and stores them alike.
bool isInteger(std::string_view s, bool signAllowed, Width width = Width::Bits64) {
    const bool negative = !s.empty() && s.front() == '-';
    if (negative && !signAllowed)
        return false;
    std::string_view digits = negative ? s.substr(1) : s;
    if (!allDigits(digits))
        return false;
    // Leading zeros go first, because the comparison below relies on length. For "000" the search
    // finds nothing and the minimum keeps the last digit, leaving "0".
    digits = digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    const bool wide = width == Width::Bits64;
    const std::string_view limit =
        negative ? (wide ? "9223372036854775808" : "2147483648") : (wide ? "9223372036854775807" : "2147483647");
    // Digit strings of equal length sort like the numbers they spell, so nothing is converted and
    // nothing can overflow. In 32 bits "2147483648" passes only with a minus sign.
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

// A number in general form that is a finite double: what a float column holds on both backends
// (SQLite would store 1E999 as infinity, PostgreSQL refuses it).
bool isFiniteNumber(std::string_view s) {
    // strtod needs a terminated string, which a view does not promise.
    const std::string text(s);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be consumed. A tiny number that underflows to exactly 0 passes, while a
    // nonzero result flagged as out of range is refused.
    return end == text.c_str() + text.size() && std::isfinite(v) && !(errno == ERANGE && v != 0);
}

bool isAmount(const Slot& slot) {
    return slot.role == PlaceRole::Charge || slot.role == PlaceRole::Charged;
}

[[noreturn]] void refuseValue(std::string_view expected) {
    throw GateRefusal("statement refused: a value is not " + std::string(expected));
}

// Reads at most maxDigits digits and moves at past them; -1 means fewer than minDigits were there.
// A surplus digit stays unread, so the fifth digit of "20080-1-1" meets the separator check and
// fails it.
int readPart(std::string_view s, std::size_t& at, std::size_t minDigits, std::size_t maxDigits) {
    int value = 0;
    std::size_t n = 0;
    while (at < s.size() && n < maxDigits && s[at] >= '0' && s[at] <= '9') {
        value = value * 10 + (s[at] - '0');
        ++at, ++n;
    }
    return n >= minDigits ? value : -1;
}

} // namespace

std::optional<std::string> isoDate(std::string_view text) {
    std::size_t at = 0;
    const int year = readPart(text, at, 4, 4);
    if (year < 1 || at >= text.size())
        return std::nullopt;
    const char separator = text[at++];
    if (separator != '-' && separator != '/' && separator != '.')
        return std::nullopt;
    const int month = readPart(text, at, 1, 2);
    // The length test must come before text[at++], which both reads the second separator and steps
    // over it. It has to equal the first, so "2008-1/24" is refused.
    if (month < 1 || month > 12 || at >= text.size() || text[at++] != separator)
        return std::nullopt;
    const int day = readPart(text, at, 1, 2);
    if (at != text.size())
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int last = days[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > last)
        return std::nullopt;
    std::string iso = "0000-00-00";
    // Writes the digits backwards from just before end; the zeros already in the template do the
    // padding. put(7, 1) sets index 6 only and gives "01".
    auto put = [&iso](std::size_t end, int value) {
        for (std::size_t i = end; value > 0; value /= 10)
            iso[--i] = static_cast<char>('0' + value % 10);
    };
    put(4, year);
    put(7, month);
    put(10, day);
    return iso;
}

bool bindLiteral(const Slot& slot, const Token& literal, BoundParam& param) {
    switch (slot.kind) {
    case SlotKind::Text:
        param = {ParamKind::Text, unquoteText(literal.text)};
        if (param.value.size() > kMaxTextValueBytes)
            throw GateRefusal("statement refused: a text value is longer than " + std::to_string(kMaxTextValueBytes) +
                              " bytes");
        // A maxBytes of 0 means the place has no column limit. The general limit above runs first,
        // so the code page count is only made on texts of bounded length.
        if (slot.maxBytes > 0 && cp949::encodedSize(param.value) > slot.maxBytes)
            throw GateRefusal("statement refused: the text for " + slot.column + " takes more than " +
                              std::to_string(slot.maxBytes) + " bytes in code page 949");
        return true;
    case SlotKind::Date: {
        auto date = isoDate(unquoteText(literal.text));
        if (!date)
            refuseValue("a date the server reads (write it as yyyy-mm-dd)");
        param = {ParamKind::Date, std::move(*date)};
        return true;
    }
    case SlotKind::TextInteger: {
        std::string value = unquoteText(literal.text);
        if (!isInteger(value, true, Width::Bits32))
            refuseValue("a whole number in quotes within 32 bits");
        param = {ParamKind::Integer, std::move(value)};
        return true;
    }
    case SlotKind::Whole:
        // Amounts get the narrower check first; other whole numbers may use all 64 bits. Either
        // way the value fits the std::stoll calls in StatementGate::compile.
        if (isAmount(slot) && !isInteger(literal.text, false, Width::Bits32))
            refuseValue("an amount from 0 to 2147483647");
        if (!isInteger(literal.text, false))
            refuseValue("a whole number without sign within 64 bits");
        param = {ParamKind::Integer, std::string(literal.text)};
        return true;
    case SlotKind::Integer:
        if (!isInteger(literal.text, true, Width::Bits32))
            refuseValue("a whole number within 32 bits");
        param = {ParamKind::Integer, std::string(literal.text)};
        return true;
    case SlotKind::Number:
        if (!isFiniteNumber(literal.text))
            refuseValue("a finite number");
        // "5" binds as Integer; "5.0", "1E3" and whole numbers beyond 64 bits bind as Decimal.
        param = {isInteger(literal.text, true) ? ParamKind::Integer : ParamKind::Decimal, std::string(literal.text)};
        // For a settings place param is filled but false tells the caller to drop it; the client's
        // number still has to be finite.
        return slot.role != PlaceRole::Settings;
    case SlotKind::FixedText:
        if (unquoteText(literal.text) != slot.fixedValue)
            refuseValue("the text this statement always carries");
        return false;
    case SlotKind::FixedNumber:
        // Compared as written, not by value: "1.0" does not match a fixed "1".
        if (literal.text != slot.fixedValue)
            refuseValue("the number this statement always carries");
        return false;
    case SlotKind::ClockDate:
    case SlotKind::ClockTime:
        break;
    }
    throw std::logic_error("a clock place binds the server clock, not a literal");
}

} // namespace server
