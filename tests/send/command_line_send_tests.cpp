// Command-line sending through the whole start-up path: the window built, its creation steps run
// as the program entry runs them, then the event loop, with the program's arguments and a saved
// login in the program folder.
#include "app/PageCount.h"
#include "app/TopLevelErrors.h"
#include "tests/send/SendFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using platform::BoxIcon;
using platform::RecordingDialogs;

namespace {

const RecordingDialogs::Box kSentBox{"전송완료", "[성공] 인터넷팩스를 발송완료 했습니다..", BoxIcon::Information};
const RecordingDialogs::Box kNoLoginBox{"회원정보", "[회원정보없음] 신규회원 가입을 하시기바랍니다...",
                                        BoxIcon::Information};
const RecordingDialogs::Box kBindFailedBox{"서버에러", "서버에 문제가 있습니다.. Tavrel사에 문의 하시기바랍니다..",
                                           BoxIcon::Information};

class CommandLineStart : public sendtest::SendFixture {
protected:
    void saveLogin() const {
        QFile file(path(QStringLiteral("qv_fax_config.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ID=member01\r\nPW=pass01\r\n");
    }
    void setGate(int level, const QString& message) const {
        m_db->execute("UPDATE SYSDB SET M_SV_CHECK = $1, M_SV_MESSAGE = $2",
                      {server::integerParam(level), server::textParam(message.toStdString())});
    }

    // The program entry's order: creation steps (an error ends only them), then the loop. A
    // program that has not asked to end runs on; the test then closes the window, as its user would.
    // Each start has a termination request of its own, as each run of the program has.
    struct Startup {
        std::unique_ptr<app::TerminationRequest> termination = std::make_unique<app::TerminationRequest>();
        std::unique_ptr<TMain_Form> form;
        bool terminationRequested = false;
    };
    Startup start(const QStringList& arguments) {
        Startup s;
        s.form = makeForm(arguments, s.termination.get());
        app::runHandler([&s] { s.form->FormCreate(); });
        s.terminationRequested = s.termination->isRequested();
        if (!s.terminationRequested)
            QTimer::singleShot(0, s.form.get(), &QWidget::close);
        s.termination->runEventLoop(*s.form);
        return s;
    }
};

TEST_F(CommandLineStart, threeArgumentsWithASavedLoginSendChargeThePagesShowTheSuccessBoxAndEnd) {
    saveLogin();
    const QString image = imageFile();

    const Startup s = start({QStringLiteral("02-123-4567"), image, QStringLiteral("2")});

    EXPECT_EQ(boxes(), std::vector{kSentBox});
    EXPECT_TRUE(s.terminationRequested);
    EXPECT_EQ(PageCount, 2);
    ASSERT_EQ(submitted().size(), 1u);
    EXPECT_EQ(submitted().front().recipients, "member01:021234567");
    EXPECT_EQ(balance(), sendtest::kMemberBalance - 2 * sendtest::kMemberFaxPrice);
    ASSERT_EQ(sendRows().size(), 1u);
    EXPECT_EQ(sendRows().front().faxPrice, 2 * sendtest::kMemberFaxPrice);
}

TEST_F(CommandLineStart, aStopAtCreationOrAFailedBindStillSendsBeforeTheProgramEnds) {
    struct Case {
        const char* name;
        int gateLevel;
        bool bindFails;
        RecordingDialogs::Box firstBox;
    };
    const Case cases[] = {
        {"service gate 1", 1, false, {QApplication::applicationDisplayName(), "점검 중입니다", BoxIcon::None}},
        {"failed bind", 0, true, kBindFailedBox},
    };
    saveLogin();
    const QString image = imageFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setGate(c.gateLevel, QStringLiteral("점검 중입니다"));
        test::resetRecorder();
        test::recorder().script.bindResult = c.bindFails ? 0 : 1;
        clearBoxes();
        const double before = balance();

        const Startup s = start({QStringLiteral("02-123-4567"), image, QStringLiteral("1")});

        EXPECT_EQ(boxes(), (std::vector{c.firstBox, kSentBox}));
        EXPECT_TRUE(s.terminationRequested);
        EXPECT_EQ(submitted().size(), 1u);
        EXPECT_EQ(balance(), before - sendtest::kMemberFaxPrice);
    }
}

TEST_F(CommandLineStart, withoutASavedLoginTheFirstBoxIsShownWithoutAnErrorAndTheProgramEnds) {
    const Startup s = start({QStringLiteral("02-123-4567"), imageFile(), QStringLiteral("2")});

    EXPECT_EQ(boxes(), std::vector{kNoLoginBox});
    EXPECT_TRUE(s.terminationRequested);
    EXPECT_TRUE(submitted().empty());
    EXPECT_TRUE(sendRows().empty());
}

TEST_F(CommandLineStart, aMissingOrUnusablePageCountIsReportedAndTheWindowOpensFilledWithNothingSent) {
    saveLogin();
    const QString image = imageFile();
    const QStringList pageCounts[] = {{}, {QStringLiteral("two")}, {QStringLiteral("0")}, {QStringLiteral("-3")}};
    for (const QStringList& pages : pageCounts) {
        SCOPED_TRACE(pages.value(0, QStringLiteral("(none)")).toStdString());
        clearBoxes();

        const Startup s = start(QStringList{QStringLiteral("02-123-4567"), image} + pages);

        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes().front().icon, BoxIcon::Error) << boxes().front().text.toStdString();
        EXPECT_FALSE(s.terminationRequested) << "the program runs on interactively";
        EXPECT_EQ(s.form->ui()->eFax->text(), QStringLiteral("02-123-4567"));
        EXPECT_EQ(s.form->ui()->eFile->text(), image);
        EXPECT_EQ(PageCount, 0);
        EXPECT_TRUE(submitted().empty());
        EXPECT_EQ(balance(), sendtest::kMemberBalance);
    }
}

TEST_F(CommandLineStart, aSwitchAsFirstArgumentStartsInteractivelyWithNothingFilledIn) {
    saveLogin();

    const Startup s = start({QStringLiteral("/afterupgrade")});

    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(s.terminationRequested);
    EXPECT_EQ(s.form->ui()->eID->text(), sendtest::kMemberId) << "the saved login is still restored";
    EXPECT_TRUE(s.form->ui()->eFax->text().isEmpty());
    EXPECT_TRUE(s.form->ui()->eFile->text().isEmpty());
    EXPECT_TRUE(submitted().empty());
}

} // namespace
