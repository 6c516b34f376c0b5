/*
 * Turns a display pattern such as "#,##0.00" into counts of digits once, then lays out any number
 * of values with it. The constructor parses one section, or two split by a semicolon; show() picks
 * the section by sign, digits() lays out the absolute value, and show() adds the minus last.
 * shownNumber() is the entry that also works without a format.
 */
#include "platform/remotequery/NumberFormat.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace remotequery {

namespace {

std::invalid_argument unsupported(const QString& pattern) {
    return std::invalid_argument("unsupported display format: " + pattern.toStdString());
}

} // namespace

NumberFormat::NumberFormat(const QString& pattern)
    : m_pattern(pattern) {
    const qsizetype semicolon = pattern.indexOf(u';');
    if (semicolon < 0) {
        m_positive = parseSection(pattern, pattern);
        return;
    }
    m_positive = parseSection(pattern.left(semicolon), pattern);
    const QString negative = pattern.mid(semicolon + 1);
    // The minus is required and then cut off, because show() puts the sign in front itself.
    if (!negative.startsWith(u'-'))
        throw unsupported(pattern);
    m_negative = parseSection(negative.mid(1), pattern);
}

// "#,##0.0#" gives grouping, one integer digit at least, and one to two decimals. The place of the
// comma does not matter: groups are of three.
NumberFormat::Section NumberFormat::parseSection(const QString& section, const QString& pattern) {
    Section parsed;
    const qsizetype point = section.indexOf(u'.');
    const QString integerPart = point < 0 ? section : section.left(point);
    const QString decimalPart = point < 0 ? QString() : section.mid(point + 1);
    for (const QChar c : integerPart) {
        if (c == u',')
            parsed.grouping = true;
        else if (c == u'0')
            ++parsed.minIntegerDigits;
        else if (c != u'#')
            throw unsupported(pattern);
    }
    bool optionalSeen = false;
    for (const QChar c : decimalPart) {
        // A 0 after a # is refused, so "0.0#0" throws.
        if (c == u'0' && !optionalSeen)
            ++parsed.minDecimals;
        else if (c == u'#')
            optionalSeen = true;
        else
            throw unsupported(pattern);
        ++parsed.maxDecimals;
    }
    return parsed;
}

// The amount rounded (halves away from zero) and laid out; empty when nothing is shown.
ShownNumber NumberFormat::digits(const Section& section, double magnitude) {
    QString digits = QString::number(magnitude, 'f', section.maxDecimals);
    qsizetype point = digits.indexOf(u'.');
    if (point >= 0) {
        qsizetype keep = digits.size();
        // Trims optional zeros only: with "0.0#", 2.5 comes as "2.50" and ends as "2.5", while 2
        // stays "2.0".
        while (keep > point + 1 + section.minDecimals && digits[keep - 1] == u'0')
            --keep;
        // No decimals left, so the point goes too: "3." becomes "3".
        if (keep == point + 1)
            keep = point;
        digits.truncate(keep);
    }
    point = digits.indexOf(u'.');
    QString integer = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // With "#.00", 0.5 shows as ".50"; a lone "0" is kept so that the text is not blank.
    if (integer == u"0" && section.minIntegerDigits == 0 && !fraction.isEmpty())
        integer.clear();
    while (integer.size() < section.minIntegerDigits)
        integer.prepend(u'0');
    const QLocale locale;
    // Runs from the right so that positions still to come stay valid: 1234567 gets separators at
    // 4, then 1. Padding came first, so "0,000" shows 7 with its zeros grouped.
    if (section.grouping)
        for (qsizetype i = integer.size() - 3; i > 0; i -= 3)
            integer.insert(i, locale.groupSeparator());
    return {fraction.isEmpty() ? integer : integer + locale.decimalPoint() + fraction, section.grouping,
            section.minIntegerDigits, static_cast<int>(fraction.size())};
}

ShownNumber NumberFormat::show(double value) const {
    // Infinity and NaN have no digits to lay out, so they bypass the pattern.
    if (!std::isfinite(value))
        return {QString::number(value), false, 1, 0, false};
    // The sign waits for the rounded text: -0.004 under "0.00" becomes "0.00", not "-0.00".
    const bool negative = value < 0;
    ShownNumber shown = digits(negative && m_negative ? *m_negative : m_positive, std::fabs(value));
    // An amount that rounds to zero is shown without a sign.
    const bool zero =
        std::none_of(shown.text.cbegin(), shown.text.cend(), [](QChar c) { return c.isDigit() && c != u'0'; });
    if (negative && !zero)
        shown.text.prepend(u'-');
    return shown;
}

ShownNumber shownNumber(double value, const NumberFormat* format) {
    if (format)
        return format->show(value);
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as 0.3.
    ShownNumber shown{QString::number(value, 'g', 15)};
    // False for exponent notation, such as 1e+15, and for infinity or NaN.
    shown.plainDigits = std::isfinite(value) && !shown.text.contains(u'e');
    const qsizetype point = shown.text.indexOf(u'.');
    shown.decimals = point < 0 ? 0 : static_cast<int>(shown.text.size() - point - 1);
    return shown;
}

} // namespace remotequery
