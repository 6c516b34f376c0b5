// Renders the registration window into PNGs for the docs: member_screenshots <folder>
// Runs a faxdbd with the demo data, so the window shows the settings row's fax price and the
// profile page is filled by the main window's own lookup of the demo member.
#include "data/DB_Utils.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "shell/ClientSettings.h"
#include "shell/Termination.h"
#include "tests/support/ClientConnection.h"
#include "tests/support/FaxdbdProcess.h"
#include "ui/Main_Prg.h"
#include "ui/Member_Prg.h"
#include "ui/Style.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

bool save(QWidget& window, const QDir& dir, const char* file) {
    QApplication::processEvents();
    const QString path = dir.filePath(QString::fromLatin1(file));
    if (window.grab().save(path))
        return true;
    std::fprintf(stderr, "member_screenshots: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: member_screenshots <folder>\n");
        return 2;
    }
    faxui::installKoreanFontFallbacks();
    const QDir dir(QString::fromLocal8Bit(argv[1]));

    testsupport::FaxdbdProcess server; // demo data: member01 / pass01, basic fax price 100
    TDM0 dm0(testsupport::clientConnectionTo(server));
    TDM1 dm1(dm0);
    OpenTable(dm1.SVQ1, QStringLiteral("SYSDB"), QStringLiteral("M_MM_ID"), QStringLiteral("*"), QString(), QString(),
              1);
    bool ok = true;

    TMember_Form blank(MemberFormContext{dm1, {}});
    blank.show();
    ok = save(blank, dir, "member-terms.png") && ok;
    Ui::TMember_Form& ui = *blank.ui();
    ui.PC->setCurrentWidget(ui.TabSheet2);
    ui.eID->setText(QStringLiteral("newbie"));
    ui.ePW->setText(QStringLiteral("pw1234"));
    ui.ePW2->setText(QStringLiteral("pw1234"));
    ui.eGo->setText(QStringLiteral("김신규"));
    ui.eHP->setText(QStringLiteral("010-9876-5432"));
    ui.eHP->setFocus();
    ok = save(blank, dir, "member-data.png") && ok;
    blank.close();

    // Profile mode as the main window opens it: modally, over the logged-in member's row.
    shell::TerminationRequest termination;
    QTemporaryDir folder;
    TMain_Form main(MainFormContext{dm1, termination, shell::CommandLine({}), shell::ClientSettings{},
                                    shell::ClientFolders(folder.path(), folder.path(), folder.path())});
    main.ui()->eID->setText(QStringLiteral("member01"));
    main.ui()->ePW->setText(QStringLiteral("pass01"));
    bool shown = false;
    QTimer::singleShot(0, &main, [&] {
        if (auto* profile = qobject_cast<TMember_Form*>(QApplication::activeModalWidget())) {
            shown = true;
            ok = save(*profile, dir, "member-profile.png") && ok;
            profile->close();
        }
    });
    main.AdvGlowButton2Click();
    if (!shown) {
        std::fprintf(stderr, "member_screenshots: the profile window did not open\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
