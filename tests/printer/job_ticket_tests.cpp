/*
 * Checks the text form of a job ticket from both sides: what formatTicket writes must be read back
 * by parseTicket, and text that strays from that form must be refused as a whole. Field values
 * pass through as single lines, and oneLineText is tested on its own for that. Many of the refused
 * texts are made from the good ticket's text by changing one part, so a row fails for that one
 * reason.
 */
#include "printer/JobTicket.h"

#include <gtest/gtest.h>

using printer::formatTicket;
using printer::JobTicket;
using printer::oneLineText;
using printer::parseTicket;

namespace {

const JobTicket kTicket{"0212345678", "분기 보고서.pdf", 42, 1798861904};

TEST(JobTicketText, ReadsBackWhatWasWritten) {
    EXPECT_EQ(parseTicket(formatTicket(kTicket)), kTicket);
    const JobTicket empty{"", "", 0, 0};
    EXPECT_EQ(parseTicket(formatTicket(empty)), empty);
}

// The ticket is read line by line, so a line break inside a title could pass for the start of
// another field. Here both breaks come back as blanks, which leaves one title line and the number
// untouched.
TEST(JobTicketText, ATitleWithLineBreaksCannotAddOrChangeFields) {
    const JobTicket planted{"0212345678", "x\nnumber=0600000000\ntitle=y", 1, 2};
    const std::optional<JobTicket> read = parseTicket(formatTicket(planted));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->number, "0212345678");
    EXPECT_EQ(read->title, "x number=0600000000 title=y");
}

// parseTicket refuses a number or title beyond its bound, as rows further down show, so the cut
// has to be made while the ticket is written.
TEST(JobTicketText, LongTextsAreCutToTheirBounds) {
    const JobTicket longOne{std::string(500, '1'), std::string(5000, 'a'), 1, 2};
    const std::optional<JobTicket> read = parseTicket(formatTicket(longOne));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->number.size(), printer::kMaxNumberBytes);
    EXPECT_EQ(read->title.size(), printer::kMaxTitleBytes);
}

struct LineCase {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
};

class OneLineText : public testing::TestWithParam<LineCase> {};

TEST_P(OneLineText, ReplacesControlsAndNeverSplitsACharacter) {
    EXPECT_EQ(oneLineText(GetParam().text, GetParam().maxBytes), GetParam().expected);
}

// Each control character becomes one blank, so the three at the end of the first row give three
// blanks. The limit counts UTF-8 bytes, not characters: a Hangul syllable takes 3, so a limit of 5
// keeps one syllable and a limit of 2 keeps none.
INSTANTIATE_TEST_SUITE_P(Cases, OneLineText,
                         testing::Values(LineCase{"ab\ncd\r\t\x7f", 100, "ab cd   "}, LineCase{"abcdef", 4, "abcd"},
                                         LineCase{"한글", 6, "한글"}, LineCase{"한글", 5, "한"},
                                         LineCase{"한글", 4, "한"}, LineCase{"한글", 3, "한"}, LineCase{"한글", 2, ""},
                                         LineCase{"a한", 3, "a"}, LineCase{"😀x", 4, "😀"}, LineCase{"😀x", 3, ""}));

struct BrokenTicket {
    const char* what;
    std::string text;
};

class JobTicketRefused : public testing::TestWithParam<BrokenTicket> {};

TEST_P(JobTicketRefused, IsNoTicket) {
    EXPECT_FALSE(parseTicket(GetParam().text)) << GetParam().what << ":\n" << GetParam().text;
}

// A good ticket's text with one part replaced.
std::string goodWith(const std::string& from, const std::string& to) {
    std::string text = formatTicket(kTicket);
    // If the text to replace is not in the ticket, find gives npos and replace throws
    // std::out_of_range, so a row cannot quietly test an unchanged ticket.
    return text.replace(text.find(from), from.size(), to);
}

// Built during static initialization, so it must stay below kTicket, which it reads; objects in
// one source file are initialized in the order they are defined.
const std::string kGood = formatTicket(kTicket);

// Test names may hold only letters, digits and underscores, so the index is used and the readable
// text stays in the failure message.
std::string caseName(const testing::TestParamInfo<BrokenTicket>& row) {
    return "Case" + std::to_string(row.index);
}

// The 19-digit time would still fit a signed 64-bit integer, so it is the digit count that is
// refused, not an overflow. The overlong title is a full bound of letters put in front of the
// existing title, which takes it past the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobTicketRefused,
    testing::Values(
        BrokenTicket{"empty", ""}, BrokenTicket{"cut before its end", kGood.substr(0, kGood.size() - 1)},
        BrokenTicket{"another first line", goodWith("tvrlfax-job 1", "tvrlfax-job 2")},
        BrokenTicket{"a field missing", goodWith("time=1798861904\n", "")},
        BrokenTicket{"a field twice", goodWith("time=", "job-id=1\ntime=")},
        BrokenTicket{"fields out of order", goodWith("job-id=42\ntime=1798861904", "time=1798861904\njob-id=42")},
        BrokenTicket{"an unknown field", kGood + "pdf=/etc/shadow\n"},
        BrokenTicket{"a job id with letters", goodWith("job-id=42", "job-id=42a")},
        BrokenTicket{"a negative job id", goodWith("job-id=42", "job-id=-42")},
        BrokenTicket{"an empty time", goodWith("time=1798861904", "time=")},
        BrokenTicket{"a time of 19 digits", goodWith("time=1798861904", "time=1000000000000000000")},
        BrokenTicket{"a control character in the number", goodWith("number=0212345678", "number=02\t12")},
        BrokenTicket{"a number beyond its bound",
                     goodWith("number=0212345678", "number=" + std::string(printer::kMaxNumberBytes + 1, '1'))},
        BrokenTicket{"a title beyond its bound",
                     goodWith("title=", "title=" + std::string(printer::kMaxTitleBytes, 'a'))},
        BrokenTicket{"longer than a ticket may be", kGood + std::string(printer::kMaxTicketBytes, '\n')}),
    caseName);

} // namespace
