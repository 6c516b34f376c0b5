// A second client for the race tests: registers one member through the registration window, as
// a person would, against the data server given, and prints what it was shown.
//   member_register HOST PORT ID PASSWORD NAME MOBILE
// Prints one line per box ("box <icon> <caption>|<text>"), then "saved" when the login was handed
// back and "open" when the window stayed open. Exits 0 once it has tried.
#include "data/DB_Utils.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "ui/Member_Prg.h"
#include "ui/Style.h"

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 7) {
        std::fprintf(stderr, "usage: member_register HOST PORT ID PASSWORD NAME MOBILE\n");
        return 2;
    }
    faxui::installKoreanFontFallbacks();
    platform::ScopedRecordingDialogs dialogs;
    remotequery::ConnectionSettings connection;
    connection.address = QString::fromLocal8Bit(argv[1]);
    connection.port = static_cast<std::uint16_t>(QByteArray(argv[2]).toUInt());
    connection.connectTimeout = std::chrono::seconds(5);
    connection.requestTimeout = std::chrono::seconds(30);
    TDM0 dm0(connection);
    TDM1 dm1(dm0);
    OpenTable(dm1.SVQ1, QStringLiteral("SYSDB"), QStringLiteral("M_MM_ID"), QStringLiteral("*"), QString(), QString(),
              1);

    bool saved = false;
    TMember_Form form(MemberFormContext{dm1, [&saved](const QString&, const QString&) { saved = true; }});
    form.show();
    Ui::TMember_Form& ui = *form.ui();
    ui.Dong_CBox->setChecked(true);
    ui.PC->setCurrentWidget(ui.TabSheet2);
    ui.eID->setText(QString::fromLocal8Bit(argv[3]));
    ui.ePW->setText(QString::fromLocal8Bit(argv[4]));
    ui.ePW2->setText(QString::fromLocal8Bit(argv[4]));
    ui.eGo->setText(QString::fromLocal8Bit(argv[5]));
    ui.eHP->setText(QString::fromLocal8Bit(argv[6]));
    QTest::mouseClick(ui.Pro_Button1, Qt::LeftButton);

    for (const auto& box : dialogs.recorder.boxes)
        std::printf("box %d %s|%s\n", static_cast<int>(box.icon), qUtf8Printable(box.caption),
                    qUtf8Printable(box.text));
    if (saved)
        std::printf("saved\n");
    if (form.isVisible())
        std::printf("open\n");
    return 0;
}
