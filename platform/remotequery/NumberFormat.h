#pragma once
// Display formats of numeric fields in the pattern language of the original grids, e.g.
// "#,##0.##": "," groups thousands, "0" is a digit always shown, "#" a digit shown when needed.

#include <QString>

namespace remotequery {

class NumberFormat {
public:
    // Throws std::invalid_argument for a pattern outside [#0,]* [. 0* #*].
    explicit NumberFormat(const QString& pattern);

    const QString& pattern() const { return m_pattern; }
    QString format(double value) const;

private:
    QString m_pattern;
    bool m_grouping = false;
    int m_minIntegerDigits = 0;
    int m_minDecimals = 0;
    int m_maxDecimals = 0;
};

} // namespace remotequery
