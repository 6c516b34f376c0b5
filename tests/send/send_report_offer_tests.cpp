// The transmission report offered after an interactive send: answered by the recorded dialogs, the
// report opened by a recording viewer and read back with pdftotext and pdfimages; its first page is
// rendered from the file just sent by the real faxrender.
#include "shell/ClientSettings.h"
#include "tests/report/PdfReadBack.h"
#include "tests/send/SendBoxes.h"
#include "tests/send/SendFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

using sendtest::kMemberBalance;
using sendtest::kMemberId;
using sendtest::kMemberPassword;
using namespace sendtest::boxes;

class SendReportOffer : public sendtest::SendFixture {};

TEST_F(SendReportOffer, YesOpensOneReportOfTheSendWithAllItsRecipientsAndTheWholeCharge) {
    const struct {
        const char* fax;
        const char* recipients; // as the report lists them
        const char* charge;
    } cases[] = {
        {"02-123-4567", "02-123-4567", "100원"},
        {" 02-1 ; 031-2,032-3 ", "02-1, 031-2, 032-3", "300원"},
    };
    const QString image = imageFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fax);
        clearBoxes();
        m_dialogs.recorder.nextAnswers = {true};
        const auto form = makeForm();
        fill(*form, kMemberId, kMemberPassword, QString::fromUtf8(c.fax), image);
        const QDate before = QDate::currentDate();

        form->btSendClick();

        const QDate after = QDate::currentDate();
        EXPECT_EQ(boxes(), std::vector{kReportOfferBox});
        ASSERT_FALSE(openedReports().isEmpty());
        const QString text = reporttest::pdfText(openedReports().back());
        // The window's clock as the send ended (a send across midnight may take either day).
        const bool dated = text.contains(QStringLiteral("전송일시 ") + before.toString(QStringLiteral("yyyy-MM-dd"))) ||
                           text.contains(QStringLiteral("전송일시 ") + after.toString(QStringLiteral("yyyy-MM-dd")));
        EXPECT_TRUE(dated) << text.toStdString();
        for (const QString& line :
             {shell::applicationTitle(), QStringLiteral("회원 ID member01"),
              QStringLiteral("수신번호 ") + QString::fromUtf8(c.recipients), QStringLiteral("페이지 수 1페이지"),
              QStringLiteral("요금 ") + QString::fromUtf8(c.charge), QStringLiteral("결과 전송")})
            EXPECT_TRUE(text.contains(line)) << line.toStdString() << " not in:\n" << text.toStdString();
        EXPECT_EQ(reporttest::pdfImageCount(openedReports().back()), 1) << "the first page of the file sent";
    }
    EXPECT_EQ(openedReports().size(), std::size(cases));
}

TEST_F(SendReportOffer, NoOpensNothingAndTheSendStands) {
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, QStringLiteral("02-123-4567"), imageFile());

    form->btSendClick(); // no answer queued: 아니요

    EXPECT_EQ(boxes(), std::vector{kReportOfferBox});
    EXPECT_TRUE(openedReports().isEmpty());
    EXPECT_EQ(form->lastSend().stage, shell::SendOutcome::Stage::Sent);
    EXPECT_EQ(sendRows().size(), 1u);
    EXPECT_EQ(balance(), kMemberBalance - sendtest::kMemberFaxPrice);
}

TEST_F(SendReportOffer, ARefusedSendOffersNoReport) {
    m_dialogs.recorder.nextAnswers = {true};
    const auto form = makeForm();
    fill(*form, kMemberId, kMemberPassword, QStringLiteral("02-123-4567"), path(QStringLiteral("gone.gif")));

    form->btSendClick();

    EXPECT_EQ(boxes(), std::vector{kNoSuchFileBox});
    EXPECT_TRUE(openedReports().isEmpty());
}

} // namespace
