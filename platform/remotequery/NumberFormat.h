#pragma once
// Display formats of numeric fields in the pattern language of the original grids, e.g.
// "#,##0.##": "," groups thousands, "0" is a digit always shown, "#" a digit shown when needed.
// A second section after ";" lays out negative amounts: "-" followed by a pattern of the same
// kind, written for the amount without its sign (",0.##;-,0.##"). The thousands separator and the
// decimal point are those of the default locale (QLocale()).

#include <QString>
#include <optional>

namespace remotequery {

// A number laid out for showing: its text, and how it is laid out, so that a spreadsheet can be
// told to show the same digits.
struct ShownNumber {
    QString text;
    bool grouped = false;    // thousands separated
    int integerDigits = 1;   // the fewest digits before the decimal point
    int decimals = 0;        // digits after the decimal point in text
    bool plainDigits = true; // false: exponent form or not a number, which only the text shows
};

class NumberFormat {
public:
    // Throws std::invalid_argument for a pattern outside [#0,]* [. 0* #*] [;-[#0,]* [. 0* #*]].
    explicit NumberFormat(const QString& pattern);

    const QString& pattern() const { return m_pattern; }
    QString format(double value) const { return show(value).text; }
    ShownNumber show(double value) const;

private:
    struct Section {
        bool grouping = false;
        int minIntegerDigits = 0;
        int minDecimals = 0;
        int maxDecimals = 0;
    };
    static Section parseSection(const QString& section, const QString& pattern);
    static ShownNumber digits(const Section& section, double magnitude);

    QString m_pattern;
    Section m_positive;
    std::optional<Section> m_negative;
};

// A number as the grids show it: in the field's display format, or without one in general form
// with all its digits (up to 15 significant, no grouping: 1234567, 123456.7, 0.5; the exponent
// only where 15 digits do not reach).
ShownNumber shownNumber(double value, const NumberFormat* format);

} // namespace remotequery
