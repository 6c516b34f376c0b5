// The fax client: data modules, gateway, main window, event loop. An interactive run ends with 0;
// a command-line start ends with 0 only when its fax went out and was charged (shell/SendOutcome.h).
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "gateway/GatewayClient.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/upgrader/AutoUpgrader.h"
#include "printer/SpoolWatcher.h"
#include "shell/ClientFolders.h"
#include "shell/ClientSettings.h"
#include "shell/CommandLine.h"
#include "shell/RunningInstance.h"
#include "shell/SendOutcome.h"
#include "shell/ShellStops.h"
#include "shell/Termination.h"
#include "shell/TopLevelErrors.h"
#include "ui/Auto_UpGrade_Prg.h"
#include "ui/Main_Prg.h"
#include "ui/Style.h"

#include <QGuiApplication>
#include <cstdio>

namespace {

// On a platform nobody sees (offscreen) a modal box could never be answered and the program would
// hang in it: each box is written to the standard error stream instead, as if OK were pressed,
// and a file dialog is cancelled.
class UnattendedDialogs final : public platform::Dialogs {
public:
    void showBox(const QString& caption, const QString& text, platform::BoxIcon) override {
        std::fprintf(stderr, "[%s] %s\n", qUtf8Printable(caption), qUtf8Printable(text));
    }
    std::optional<QString> openFileName(QWidget*, const QString&) override { return std::nullopt; }
};

} // namespace

int main(int argc, char** argv) {
    shell::FaxApplication application(argc, argv); // sets the application title
    UnattendedDialogs unattended;
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        platform::setDialogs(&unattended);
    faxui::installKoreanFontFallbacks();

    const shell::ClientFolders folders = shell::ClientFolders::ofApplication();
    const shell::ClientSettings settings = shell::ClientSettings::load(folders);
    const shell::CommandLine commandLine = shell::CommandLine::ofApplication();
    // A file to fax goes to the member's window when one is open; this start then has nothing to do.
    const QString instanceSocket = shell::runningInstanceSocket();
    if (const std::optional<QString> file = commandLine.fileToOpen();
        file && shell::handToRunningInstance(instanceSocket, *file))
        return 0;
    shell::TerminationRequest termination;

    TDM0 dm0(settings.connectionSettings());
    dm0.setConnectionLostHandler(
        [&termination, &dm0] { shell::stopForConnectionLoss(termination, dm0.session().lastTransportFailure()); });
    TDM1 dm1(dm0);

    setGatewayFunctions(linkedGatewayFunctions());
    setGatewayHostName(settings.gatewayHost);

    TMain_Form form(MainFormContext{dm1, termination, commandLine, settings, folders});
    // The update check of the creation steps runs in the background; after an install the new
    // program has been started and this one closes its window and ends. A command-line send
    // starts nothing: its caller waits for this process alone, and the next start runs the new
    // release.
    upgrader::AutoUpgrader AutoUpgraderPro1;
    AutoUpgraderPro1.setRestartAfterInstall(!commandLine.isSending());
    AutoUpgraderPro1.setEndProgram([&form, &termination] {
        form.close();
        termination.request();
    });
    form.setAutoUpgradeStarter([&AutoUpgraderPro1](const QUrl& infoUrl, const QString& version) {
        StartAutoUpgrade(AutoUpgraderPro1, infoUrl.toString(), version);
    });
    // An error here ends only the creation steps; the window still opens.
    QString creationError;
    shell::runHandler([&form] { form.FormCreate(); }, &creationError);
    // An interactive window takes the member's print jobs and the files later starts hand over.
    shell::InstanceListener instances;
    if (!commandLine.isSending()) {
        form.watchPrintJobs(printer::SpoolWatcher::folderOfCurrentUser(settings.printSpoolRoot));
        QObject::connect(&instances, &shell::InstanceListener::handedOver, &form, [&form](const QString& file) {
            shell::runHandler([&form, &file] { form.openDocument(file); });
        });
        instances.listen(instanceSocket);
    }
    termination.runEventLoop(form);
    // The fax is out: an upgrade the check found still gets installed before the process ends.
    if (commandLine.isSending())
        AutoUpgraderPro1.waitForEnd();
    return shell::commandLineExitStatus(form.context().commandLine, form.lastSend(), creationError, stderr);
}
