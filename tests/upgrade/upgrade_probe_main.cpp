// A program that runs one update check the way faxclient does, for the tests that need a process
// of its own: one killed in the middle of installing, or one run as another user.
//   upgrade_probe FOLDER URL VERSION [--kill-at N]
// With --kill-at N the process kills itself (SIGKILL) before the Nth step of installing, after
// naming the step on stderr. Otherwise it prints "outcome NAME: detail" and "steps K".
#include "platform/upgrader/AutoUpgrader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && !(args.size() == 6 && args[4] == QLatin1String("--kill-at"))) {
        std::fprintf(stderr, "usage: upgrade_probe FOLDER URL VERSION [--kill-at N]\n");
        return 2;
    }
    const int killAt = args.size() == 6 ? args[5].toInt() : 0;
    int steps = 0;

    upgrader::AutoUpgrader upgrader;
    upgrader.setProgramFolder(args[1]);
    upgrader.setInfoFileUrl(args[2]);
    upgrader.setVersionNumber(args[3]);
    upgrader.setExecutable(QStringLiteral("/bin/true")); // the restart is tested elsewhere
    upgrader.setTimeouts(std::chrono::seconds(5), std::chrono::seconds(60));
    upgrader.setInstallStepHook([&](std::string_view step) {
        if (++steps == killAt) {
            std::fprintf(stderr, "killed before: %.*s\n", int(step.size()), step.data());
            std::fflush(stderr);
            ::kill(::getpid(), SIGKILL);
        }
    });
    QEventLoop loop;
    QObject::connect(&upgrader, &upgrader::AutoUpgrader::finished, &loop, [&](const upgrader::UpgradeResult& r) {
        static const char* names[] = {"NoUpgrade", "Refused", "Installed"};
        std::printf("outcome %s: %s\nsteps %d\n", names[int(r.outcome)], qUtf8Printable(r.detail), steps);
        loop.quit();
    });
    upgrader.checkForUpgrade();
    loop.exec();
    return 0;
}
