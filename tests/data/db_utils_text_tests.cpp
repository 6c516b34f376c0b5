/*
 * Checks KeepDigits and QuotedSql against tables of UTF-8 texts, then the ScratchQuery pointer on
 * which ExecSql depends. That pointer is shared by the whole process: the ExecSql test needs it
 * null, so the last test builds its modules in an inner block and checks that leaving the block
 * makes the pointer null again.
 */
#include "data/DB_Utils.h"
#include "data/DM1_Prg.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

// GoogleTest finds this through the argument's namespace; without it a failing case would be shown
// as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

class KeepDigitsCases : public testing::TestWithParam<TextCase> {};

TEST_P(KeepDigitsCases, KeepsTheAsciiDigitsInOrder) {
    EXPECT_EQ(KeepDigits(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

// Only ASCII digits survive: the full-width digits in the fifth case and the Arabic-Indic one in
// the sixth are dropped, although Unicode counts them as digits.
INSTANTIATE_TEST_SUITE_P(FaxNumbers, KeepDigitsCases,
                         testing::Values(TextCase{"02-123-4567", "021234567"},
                                         TextCase{"(02) 123 4567 내선 5", "0212345675"}, TextCase{"fax number", ""},
                                         TextCase{"", ""}, TextCase{"０２-1", "1"}, TextCase{"٣4", "4"}));

class QuotedSqlCases : public testing::TestWithParam<TextCase> {};

TEST_P(QuotedSqlCases, WrapsInQuotesAndDoublesInnerQuotes) {
    EXPECT_EQ(QuotedSql(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

// Two inner quotes double to four and the enclosing pair makes six; double quotes and backslashes
// pass unchanged.
INSTANTIATE_TEST_SUITE_P(Values, QuotedSqlCases,
                         testing::Values(TextCase{"member01", "'member01'"}, TextCase{"", "''"},
                                         TextCase{"o'neil", "'o''neil'"}, TextCase{"''", "''''''"},
                                         TextCase{"' or '1'='1", "''' or ''1''=''1'"},
                                         TextCase{"홍길동 \"x\" \\", "'홍길동 \"x\" \\'"}));

TEST(ExecSql, WithoutTheQueryModuleRunsNothingAndGivesMinusOne) {
    ASSERT_EQ(ScratchQuery, nullptr);
    EXPECT_EQ(ExecSql(QStringLiteral("Update GOGAEK Set G_PAY = 0")), -1);
}

TEST(ScratchQuery, PointsAtTempQ1WhileTheQueryModuleLives) {
    {
        TDM0 dm0;
        TDM1 dm1(dm0);
        EXPECT_EQ(ScratchQuery, &dm1.Temp_Q1);
        EXPECT_EQ(dm1.Temp_Q1.connectionWaitLimit(), std::chrono::milliseconds(10));
        EXPECT_EQ(dm1.GoQ.connectionWaitLimit(), std::nullopt);
        EXPECT_EQ(dm0.pool().connectionCount(), 0) << "connections open on the first request only";
    }
    EXPECT_EQ(ScratchQuery, nullptr);
}

} // namespace
