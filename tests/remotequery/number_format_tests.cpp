/*
 * Formats numbers with grid patterns and compares the text, one test per table entry, then checks
 * that unsupported patterns are refused at construction with std::invalid_argument.
 */
#include "platform/remotequery/NumberFormat.h"

#include <gtest/gtest.h>
#include <stdexcept>

using remotequery::NumberFormat;

namespace {

struct Case {
    const char* pattern;
    double value;
    const char* expected;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Failures then read like "#,##0 of 100.4".
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.pattern << " of " << c.value;
}

class NumberFormatCases : public testing::TestWithParam<Case> {};

TEST_P(NumberFormatCases, FormatsAsTheGridsShowIt) {
    const Case& c = GetParam();
    EXPECT_EQ(NumberFormat(QString::fromLatin1(c.pattern)).format(c.value), QString::fromLatin1(c.expected));
}

// Rounding comes before grouping and sign: 999.999 becomes 1000.00 and shows as "1,000", while
// -0.001 becomes zero and loses its minus. A second section has its own decimals, so -3.5 under
// "-0" gives "-4".
INSTANTIATE_TEST_SUITE_P(Patterns, NumberFormatCases,
                         testing::Values(Case{"#,##0.##", 15000, "15,000"},
                                         Case{"#,##0.##", 1234567.891, "1,234,567.89"}, Case{"#,##0.##", 0.5, "0.5"},
                                         Case{"#,##0.##", 0, "0"}, Case{"#,##0.##", 999.999, "1,000"},
                                         Case{"#,##0.##", -2500.25, "-2,500.25"}, Case{"#,##0.##", -0.001, "0"},
                                         Case{"0.00", 3, "3.00"}, Case{"#,##0", 100.4, "100"}, Case{"000", 7, "007"},
                                         Case{"#.##", 0.25, ".25"}, Case{",0.##;-,0.##", -2500, "-2,500"},
                                         Case{",0.##;-,0.##", 0.456, "0.46"}, Case{",0.##;-,0.##", -0.004, "0"},
                                         Case{"0.00;-0", -3.5, "-4"}));

TEST(NumberFormat, RefusesPatternsItCannotShow) {
    for (const char* bad : {"#,##0.##;(#)", "0.0#0", "$#", "0.00%", "0;0", "0;-0;0"})
        EXPECT_THROW(NumberFormat{QString::fromLatin1(bad)}, std::invalid_argument) << bad;
}

} // namespace
