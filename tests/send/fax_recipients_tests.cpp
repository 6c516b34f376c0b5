// The fax number box's text read as recipients: separators, blanks, the entries at fault, and the
// gateway's recipient list.
#include "data/FaxRecipients.h"
#include "gateway/GatewayClient.h"
#include "tests/ui/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Kind = FaxRecipients::Fault::Kind;

struct Reading {
    const char* name;
    QString text;
    QStringList typed;  // the recipients as the send rows hold them
    QStringList digits; // and as the gateway dials them
    std::optional<Kind> fault = std::nullopt;
    int position = 0;
    QString entry = {};
};

TEST(FaxRecipients, ReadsEveryEntryOrNamesTheFirstOneAtFault) {
    const Reading readings[] = {
        {"one number", "02-123-4567", {"02-123-4567"}, {"021234567"}},
        {"two with a comma", "021,031", {"021", "031"}, {"021", "031"}},
        {"three with semicolons and blanks", " 02-1 ; 031-2;  032 ", {"02-1", "031-2", "032"}, {"021", "0312", "032"}},
        {"commas and semicolons mixed", "021;031,032", {"021", "031", "032"}, {"021", "031", "032"}},
        {"a trailing separator", "021;", {"021"}, {"021"}},
        {"a trailing separator and blanks", "021 , ", {"021"}, {"021"}},
        {"tabs and ideographic blanks around", "\t021\u3000", {"021"}, {"021"}},
        {"blanks and words inside an entry stay", "(02) 123 4567 내선 5", {"(02) 123 4567 내선 5"}, {"0212345675"}},
        {"empty text", "", {}, {}, Kind::NoNumber},
        {"blanks only", "   ", {}, {}, Kind::NoNumber},
        {"a separator only", ";", {}, {}, Kind::NoNumber},
        {"separators and blanks only", " , ; ", {}, {}, Kind::NoNumber},
        {"an empty entry between two", "021;;031", {}, {}, Kind::EmptyEntry, 2, ""},
        {"a blank entry between two", "021, ,031", {}, {}, Kind::EmptyEntry, 2, ""},
        {"an empty entry first", ";021", {}, {}, Kind::EmptyEntry, 1, ""},
        {"two trailing separators", "021;;", {}, {}, Kind::EmptyEntry, 2, ""},
        {"a word without digits", "fax", {}, {}, Kind::NoDigits, 1, "fax"},
        {"a word among numbers", "021, fax ,031", {}, {}, Kind::NoDigits, 2, "fax"},
        {"full-width digits are no digits", "021;０３１", {}, {}, Kind::NoDigits, 2, "０３１"},
        {"the first fault counts", "021;;x", {}, {}, Kind::EmptyEntry, 2, ""},
    };
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.name);
        const FaxRecipients recipients(r.text);
        QStringList typed, digits;
        for (const FaxRecipient& e : recipients.entries()) {
            typed.append(e.typed);
            digits.append(e.digits);
        }
        EXPECT_EQ(typed, r.typed);
        EXPECT_EQ(digits, r.digits);
        ASSERT_EQ(recipients.fault().has_value(), r.fault.has_value());
        if (r.fault) {
            EXPECT_EQ(recipients.fault()->kind, *r.fault);
            EXPECT_EQ(recipients.fault()->position, r.position);
            EXPECT_EQ(recipients.fault()->entry, r.entry);
        }
    }
}

// One recipient keeps the list the gateway has always had; several are each followed by ';', so
// the gateway's count is the number of recipients.
TEST(FaxRecipients, GatewayListCountsEveryRecipient) {
    const struct {
        QString text;
        QString list;
        int count;
    } cases[] = {
        {"02-123-4567", "member01:021234567", 1},
        {"021;", "member01:021", 1},
        {"021,031", "member01:021;member01:031;", 2},
        {"021;031;032", "member01:021;member01:031;member01:032;", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString list = FaxRecipients(c.text).gatewayList(QStringLiteral("member01"));
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(CountItems(list), c.count);
    }
}

TEST(FaxRecipients, TheEntryBeingTypedBeginsAfterTheLastSeparator) {
    const std::pair<QString, qsizetype> cases[] = {
        {"", 0}, {"021", 0}, {"021,", 4}, {"021, 03", 4}, {"021;031,0", 8}, {";", 1},
    };
    for (const auto& [text, start] : cases)
        EXPECT_EQ(FaxRecipients::entryBeingTypedStart(text), start) << text.toStdString();
}

} // namespace
