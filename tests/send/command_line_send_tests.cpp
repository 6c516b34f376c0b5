// Command-line sending through the whole start-up path: the window built, its creation steps run
// as the program entry runs them, then the event loop. The sends with a saved login, the stops
// before them, a missing or non-numeric page count and a switch are in tests/app; these are the
// start-ups that must send nothing.
#include "shell/PageCount.h"
#include "shell/TopLevelErrors.h"
#include "tests/send/SendBoxes.h"
#include "tests/send/SendFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using platform::BoxIcon;
using sendtest::boxes::kNoLoginBox;

namespace {

class CommandLineStart : public sendtest::SendFixture {
protected:
    void saveLogin() const {
        QFile file(path(QStringLiteral("qv_fax_config.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ID=member01\r\nPW=pass01\r\n");
    }

    // The program entry's order: creation steps (an error ends only them), then the loop. A
    // program that has not asked to end runs on; the test then closes the window, as its user
    // would. Each start has a termination request of its own, as each run of the program has.
    struct Startup {
        std::unique_ptr<shell::TerminationRequest> termination = std::make_unique<shell::TerminationRequest>();
        std::unique_ptr<TMain_Form> form;
        bool terminationRequested = false;
    };
    Startup start(const QStringList& arguments) {
        Startup s;
        s.form = makeForm(arguments, s.termination.get());
        shell::runHandler([&s] { s.form->FormCreate(); });
        s.terminationRequested = s.termination->isRequested();
        if (!s.terminationRequested)
            QTimer::singleShot(0, s.form.get(), &QWidget::close);
        s.termination->runEventLoop(*s.form);
        return s;
    }
};

TEST_F(CommandLineStart, WithoutASavedLoginTheFirstBoxIsShownWithoutAnErrorAndTheProgramEnds) {
    const Startup s = start({QStringLiteral("02-123-4567"), imageFile(), QStringLiteral("2")});

    EXPECT_EQ(boxes(), std::vector{kNoLoginBox});
    EXPECT_TRUE(s.terminationRequested);
    EXPECT_TRUE(submitted().empty());
    EXPECT_TRUE(sendRows().empty());
}

TEST_F(CommandLineStart, APageCountBelowOneIsReportedSendsNothingAndTheProgramEnds) {
    saveLogin();
    const QString image = imageFile();
    for (const QString& pages : {QStringLiteral("0"), QStringLiteral("-3")}) {
        SCOPED_TRACE(pages.toStdString());
        clearBoxes();

        const Startup s = start({QStringLiteral("02-123-4567"), image, pages});

        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes().front().icon, BoxIcon::Error) << boxes().front().text.toStdString();
        EXPECT_TRUE(s.terminationRequested) << "no unattended caller is left waiting for the window";
        EXPECT_EQ(s.form->lastSend().stage, shell::SendOutcome::Stage::NotSent);
        EXPECT_EQ(s.form->ui()->eFax->text(), QStringLiteral("02-123-4567"));
        EXPECT_EQ(s.form->ui()->eFile->text(), image);
        EXPECT_EQ(PageCount, 0);
        EXPECT_TRUE(submitted().empty());
        EXPECT_EQ(balance(), sendtest::kMemberBalance);
    }
}

} // namespace
