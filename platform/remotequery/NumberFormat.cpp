#include "platform/remotequery/NumberFormat.h"

#include <cmath>
#include <stdexcept>

namespace remotequery {

NumberFormat::NumberFormat(const QString& pattern)
    : m_pattern(pattern) {
    const qsizetype point = pattern.indexOf(u'.');
    const QString integerPart = point < 0 ? pattern : pattern.left(point);
    const QString decimalPart = point < 0 ? QString() : pattern.mid(point + 1);
    for (const QChar c : integerPart) {
        if (c == u',')
            m_grouping = true;
        else if (c == u'0')
            ++m_minIntegerDigits;
        else if (c != u'#')
            throw std::invalid_argument("unsupported display format: " + pattern.toStdString());
    }
    bool optionalSeen = false;
    for (const QChar c : decimalPart) {
        if (c == u'0' && !optionalSeen)
            ++m_minDecimals;
        else if (c == u'#')
            optionalSeen = true;
        else
            throw std::invalid_argument("unsupported display format: " + pattern.toStdString());
        ++m_maxDecimals;
    }
}

QString NumberFormat::format(double value) const {
    if (!std::isfinite(value))
        return QString::number(value);
    QString digits = QString::number(std::fabs(value), 'f', m_maxDecimals);
    qsizetype point = digits.indexOf(u'.');
    if (point >= 0) {
        qsizetype keep = digits.size();
        while (keep > point + 1 + m_minDecimals && digits[keep - 1] == u'0')
            --keep;
        if (keep == point + 1)
            keep = point;
        digits.truncate(keep);
    }
    point = digits.indexOf(u'.');
    QString integer = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point);
    if (integer == u"0" && m_minIntegerDigits == 0 && !fraction.isEmpty())
        integer.clear();
    while (integer.size() < m_minIntegerDigits)
        integer.prepend(u'0');
    if (m_grouping)
        for (qsizetype i = integer.size() - 3; i > 0; i -= 3)
            integer.insert(i, u',');
    QString text = integer + fraction;
    const bool zero = text.isEmpty() || text.count(u'0') + text.count(u',') + text.count(u'.') == text.size();
    if (value < 0 && !zero)
        text.prepend(u'-');
    return text;
}

} // namespace remotequery
