/*
 * Pins down how the option text of a CUPS job becomes name and value pairs, and which fax number a
 * job ends up with. Each half is a table: a row struct, a fixture that carries one row, and a
 * single check that gtest runs once for each row. The two halves share nothing but the JobOptions
 * type, so a further rule is covered by adding a row to its table.
 */
#include "printer/JobOptions.h"

#include <gtest/gtest.h>

using printer::faxNumberOf;
using printer::JobOptions;
using printer::parseJobOptions;

namespace {

struct OptionsCase {
    const char* text;
    JobOptions expected;
};

class JobOptionsText : public testing::TestWithParam<OptionsCase> {};

TEST_P(JobOptionsText, ParsesAsCupsWritesIt) {
    EXPECT_EQ(parseJobOptions(GetParam().text), GetParam().expected);
}

// A name without a value, as in landscape, is kept with an empty value, while a value without a
// name, as in =lost, is dropped and parsing goes on. When a name comes twice the later value wins,
// so n=1 n=2 leaves 2. A quote left open takes the rest of the text as its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobOptionsText,
    testing::Values(OptionsCase{"", {}}, OptionsCase{"   ", {}},
                    OptionsCase{"fax-number=0212345678", {{"fax-number", "0212345678"}}},
                    OptionsCase{"a=1   b=2", {{"a", "1"}, {"b", "2"}}},
                    OptionsCase{"t='two words' q=\"say \\\"hi\\\"\"", {{"t", "two words"}, {"q", "say \"hi\""}}},
                    OptionsCase{"e=a\\ b next=1", {{"e", "a b"}, {"next", "1"}}},
                    OptionsCase{"landscape fax-number=1", {{"landscape", ""}, {"fax-number", "1"}}},
                    OptionsCase{"empty= next=1", {{"empty", ""}, {"next", "1"}}}, OptionsCase{"n=1 n=2", {{"n", "2"}}},
                    OptionsCase{"open='no end", {{"open", "no end"}}}, OptionsCase{"=lost kept=1", {{"kept", "1"}}},
                    // As cupsd 2.4 passed it to the backend for lp -o fax-number=0299 two.pdf.
                    OptionsCase{"fax-number=0299 finishings=3 number-up=1 print-color-mode=monochrome "
                                "job-uuid=urn:uuid:019b48c1-ff97-3235-76ba-c2328090d1da date-time-at-creation= "
                                "time-at-creation=1798861904 document-name-supplied=two.pdf",
                                {{"fax-number", "0299"},
                                 {"finishings", "3"},
                                 {"number-up", "1"},
                                 {"print-color-mode", "monochrome"},
                                 {"job-uuid", "urn:uuid:019b48c1-ff97-3235-76ba-c2328090d1da"},
                                 {"date-time-at-creation", ""},
                                 {"time-at-creation", "1798861904"},
                                 {"document-name-supplied", "two.pdf"}}}));

struct NumberCase {
    JobOptions options;
    const char* title;
    const char* number;
};

class JobFaxNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(JobFaxNumber, ComesFromTheOptionElseFromTheTitle) {
    EXPECT_EQ(faxNumberOf(GetParam().options, GetParam().title), GetParam().number);
}

// An option that is present but empty counts as absent, so the title is read instead. In the
// title, fax: has to begin a word: "myfax:0212 fax:0313" gives 0313. The number runs to the next
// blank and is kept as written, hyphens included, so a blank right after fax: gives an empty
// number.
INSTANTIATE_TEST_SUITE_P(Cases, JobFaxNumber,
                         testing::Values(NumberCase{{{"fax-number", "0299"}}, "fax:0212345678", "0299"},
                                         NumberCase{{}, "fax:0212345678", "0212345678"},
                                         NumberCase{{{"fax-number", ""}}, "fax:0311112222", "0311112222"},
                                         NumberCase{{}, "report fax:02-123-4567 draft", "02-123-4567"},
                                         NumberCase{{}, "myfax:0212 fax:0313", "0313"},
                                         NumberCase{{}, "myfax:0212", ""}, NumberCase{{}, "fax:", ""},
                                         NumberCase{{}, "fax: 0212", ""}, NumberCase{{}, "Untitled", ""},
                                         NumberCase{{{"copies", "2"}}, "", ""}));

} // namespace
