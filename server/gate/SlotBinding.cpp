#include "server/gate/SlotBinding.h"

#include "server/gate/ShapeText.h"

#include <algorithm>
#include <stdexcept>

namespace server {
namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits with an optional '-' that fit a signed 64-bit integer, so every backend binds them as one.
bool isInt64(std::string_view s, bool signAllowed) {
    const bool negative = !s.empty() && s.front() == '-';
    if (negative && !signAllowed)
        return false;
    std::string_view digits = negative ? s.substr(1) : s;
    if (!allDigits(digits))
        return false;
    digits = digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    constexpr std::string_view maxPositive = "9223372036854775807";
    constexpr std::string_view maxNegative = "9223372036854775808";
    const std::string_view limit = negative ? maxNegative : maxPositive;
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

[[noreturn]] void refuseValue(std::string_view expected) {
    throw GateRefusal("statement refused: a value is not " + std::string(expected));
}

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
        if (!isInt64(value, true))
            refuseValue("a whole number in quotes");
        param = {ParamKind::Integer, std::move(value)};
        return true;
    }
    case SlotKind::Whole:
    case SlotKind::Integer:
        if (!isInt64(literal.text, slot.kind == SlotKind::Integer))
            refuseValue(slot.kind == SlotKind::Whole ? "a whole number without sign" : "a whole number");
        param = {ParamKind::Integer, std::string(literal.text)};
        return true;
    case SlotKind::Number:
        param = {isInt64(literal.text, true) ? ParamKind::Integer : ParamKind::Decimal, std::string(literal.text)};
        return true;
    case SlotKind::FixedText:
        if (unquoteText(literal.text) != slot.fixedValue)
            refuseValue("the text this statement always carries");
        return false;
    case SlotKind::FixedNumber:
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
