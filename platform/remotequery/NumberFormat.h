#pragma once
// Display formats of numeric fields in the pattern language of the original grids, e.g.
// "#,##0.##": "," groups thousands, "0" is a digit always shown, "#" a digit shown when needed.
// A second section after ";" lays out negative amounts: "-" followed by a pattern of the same
// kind, written for the amount without its sign (",0.##;-,0.##"). The thousands separator and the
// decimal point are those of the default locale (QLocale()).

#include <QString>
#include <optional>

namespace remotequery {

class NumberFormat {
public:
    // Throws std::invalid_argument for a pattern outside [#0,]* [. 0* #*] [;-[#0,]* [. 0* #*]].
    explicit NumberFormat(const QString& pattern);

    const QString& pattern() const { return m_pattern; }
    QString format(double value) const;

private:
    struct Section {
        bool grouping = false;
        int minIntegerDigits = 0;
        int minDecimals = 0;
        int maxDecimals = 0;
    };
    static Section parseSection(const QString& section, const QString& pattern);
    static QString digits(const Section& section, double magnitude);

    QString m_pattern;
    Section m_positive;
    std::optional<Section> m_negative;
};

} // namespace remotequery
