// The fax number box's text read as recipients: separators, blanks, the entries at fault (one too
// long for its send row among them, refused by the send handler by name), and the gateway's
// recipient list.
#include "data/FaxRecipients.h"
#include "gateway/GatewayClient.h"
#include "tests/send/SendBoxes.h"
#include "tests/send/SendFixture.h"
#include "tests/ui/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Kind = FaxRecipients::Fault::Kind;

// One row of the table below. The defaults describe a text without a fault, so such rows end after
// their digits; a row with a fault expects both lists empty.
struct Reading {
    const char* name;
    QString text;
    QStringList typed;  // the recipients as the send rows hold them
    QStringList digits; // and as the gateway dials them
    std::optional<Kind> fault = std::nullopt;
    // Counts entries from 1, empty ones included: in "021;;031" the fault is at 2. It stays 0 for
    // NoNumber, where no single entry is to blame.
    int position = 0;
    // The entry at fault as typed, but without the blanks around it: " fax " is reported as "fax".
    QString entry = {};
};

// One separator at the end is ignored, but a second one leaves an empty entry: "021;" reads as one
// number, "021;;" fails at entry 2. Entries are judged from left to right and the first fault ends
// the matter, whatever its kind, so "fax;" before an overlong number reports NoDigits.
TEST(FaxRecipients, ReadsEveryEntryOrNamesTheFirstOneAtFault) {
    // The length is taken from the trimmed text as typed, hyphens and inner blanks included, not
    // from its digits. "02-1234-5678 내선 123" is 12 + 1 + 4 + 1 + 3 = 21 bytes and fails, though it
    // has only 13 digits; with "12" at its end it is 20 and fits.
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
        // A send row holds 20 code-page-949 bytes of each entry as typed; a syllable takes two.
        {"20 digits fit", "01234567890123456789", {"01234567890123456789"}, {"01234567890123456789"}},
        {"21 digits do not", "012345678901234567890", {}, {}, Kind::TooLong, 1, "012345678901234567890"},
        {"the blanks around are not counted", "  02-1234-5678-90123  ", {"02-1234-5678-90123"}, {"021234567890123"}},
        {"20 bytes with syllables fit", "02-1234-5678 내선 12", {"02-1234-5678 내선 12"}, {"021234567812"}},
        {"21 bytes with syllables do not", "02-1234-5678 내선 123", {}, {}, Kind::TooLong, 1, "02-1234-5678 내선 123"},
        {"a digit and ten syllables are 21 bytes",
         "1번째팩스번호입니다요",
         {},
         {},
         Kind::TooLong,
         1,
         "1번째팩스번호입니다요"},
        {"each entry is measured alone",
         "01234567890123456789;01234567890123456789",
         {"01234567890123456789", "01234567890123456789"},
         {"01234567890123456789", "01234567890123456789"}},
        {"the long one among short ones",
         "021; 0212345678901234567890 ;031",
         {},
         {},
         Kind::TooLong,
         2,
         "0212345678901234567890"},
        {"an entry at fault before counts first", "fax;0212345678901234567890", {}, {}, Kind::NoDigits, 1, "fax"},
    };
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.name);
        const FaxRecipients recipients(r.text);
        QStringList typed, digits;
        // Splits the entries into two lists so that each is compared whole. For a text with a
        // fault this also shows that good entries before it are not kept: "021, fax ,031" must
        // give none.
        for (const FaxRecipient& e : recipients.entries()) {
            typed.append(e.typed);
            digits.append(e.digits);
        }
        EXPECT_EQ(typed, r.typed);
        EXPECT_EQ(digits, r.digits);
        // Has to be an ASSERT: the checks below dereference the fault, which must not happen when
        // one was expected and none was found.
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
    // The list takes the digits, not the typed text, and puts the member ID before each number. A
    // trailing separator does not make a second recipient, so "021;" gives the same form as a
    // single number, without a ';'.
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
        // The gateway client counts recipients from the finished list, so this ties its counting
        // to the format built here; changing one without the other fails.
        EXPECT_EQ(CountItems(list), c.count);
    }
}

// The result is an index into the text, and blanks after the separator are not skipped: "021, 03"
// gives 4, the blank itself. After a final separator it equals the length of the text, as for
// "021," with 4.
TEST(FaxRecipients, TheEntryBeingTypedBeginsAfterTheLastSeparator) {
    const std::pair<QString, qsizetype> cases[] = {
        {"", 0}, {"021", 0}, {"021,", 4}, {"021, 03", 4}, {"021;031,0", 8}, {";", 1},
    };
    for (const auto& [text, start] : cases)
        EXPECT_EQ(FaxRecipients::entryBeingTypedStart(text), start) << text.toStdString();
}

using FaxRecipientsSend = sendtest::SendFixture;

// Each recipient becomes a send row of its own, so the limit is per entry: the handler names the
// entry, as for the other entries at fault, and asks neither the gateway nor the data server.
TEST_F(FaxRecipientsSend, AnEntryTooLongForItsSendRowIsRefusedByNameAndNothingIsSent) {
    // Builds the expected box for a position counted from 1. Both values go into a single arg()
    // call, which fills them in together, so a percent sign in an entry could not be taken for a
    // place marker; that is why the position is made a string first.
    const auto tooLongBox = [](int position, const QString& entry) {
        return platform::RecordingDialogs::Box{
            "자료입력요망",
            QStringLiteral("받는팩스 번호의 %1번째 번호 \"%2\"의 길이가 20바이트(한글 10자)를 넘습니다. 번호를 "
                           "확인하시기바랍니다.")
                .arg(QString::number(position), entry),
            platform::BoxIcon::Information};
    };
    // In the last case both entries are exactly 20 bytes. Together they are well over the limit,
    // yet the send goes out because each has its own row.
    const struct {
        QString fax;
        std::optional<platform::RecordingDialogs::Box> box; // none: sent
    } cases[] = {
        {"012345678901234567890", tooLongBox(1, "012345678901234567890")},
        {"021; 02-1234-5678 내선 123 ;031", tooLongBox(2, "02-1234-5678 내선 123")},
        {"01234567890123456789;02-1234-5678 내선 12", std::nullopt},
    };
    const QString image = imageFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fax.toStdString());
        // The sent case expects exactly two rows and the refused ones none, so rows, submitted
        // jobs and boxes from the case before have to go.
        m_db.runScript("DELETE FROM SF_DB");
        test::resetRecorder();
        clearBoxes();
        const auto form = makeForm();
        fill(*form, sendtest::kMemberId, sendtest::kMemberPassword, c.fax, image);
        // The refused cases check the focus, and Qt gives the keyboard focus only to a widget in
        // an active window.
        showActive(*form);

        form->btSendClick();

        if (c.box) {
            EXPECT_EQ(boxes(), std::vector{*c.box});
            // The user is taken back to the fax number box, where the named entry can be
            // corrected.
            EXPECT_EQ(form->focusWidget(), form->ui()->eFax);
            EXPECT_TRUE(submitted().empty());
            EXPECT_TRUE(sendRows().empty());
            EXPECT_EQ(form->lastSend().reason, c.box->text);
        } else {
            EXPECT_EQ(boxes(), std::vector{sendtest::boxes::kReportOfferBox}) << "only the report is offered";
            // ASSERT guards the index below. The second row must hold the entry uncut and as
            // typed, hyphens and syllables included, while the blanks around it are gone.
            ASSERT_EQ(sendRows().size(), 2u);
            EXPECT_EQ(sendRows()[1].theirNumber, "02-1234-5678 내선 12");
        }
    }
}

} // namespace
