#pragma once
// The auto-update component. Its settings are fixed: versions compared by number, no message at
// any outcome, no wizard of its own, no periodic check, restart argument "/afterupgrade". A check
// fetches the signed information file and the listed files on a worker thread of its own, reports
// the download through progress() on the user-interface thread, installs the release and starts
// the program again; then endProgram runs (closing the main window). Any failure only writes a
// line under "fax.upgrade" and the program runs on with its files unchanged. A program folder that
// is not the user's (a packaged install, ProgramFolder.h) is never checked: the package manager
// upgrades it.

#include "platform/upgrader/UpgradeJob.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>

class QThread;

namespace upgrader {

class AutoUpgrader final : public QObject {
    Q_OBJECT

public:
    // The first argument of the restarted program.
    static QString restartArgument() { return QStringLiteral("/afterupgrade"); }

    // Installs into the executable's folder and restarts the executable unless told otherwise.
    explicit AutoUpgrader(QObject* parent = nullptr);
    // Stops a running check; an install under way is completed first.
    ~AutoUpgrader() override;

    void setInfoFileUrl(const QString& url) { m_settings.infoUrl = QUrl(url); }
    void setVersionNumber(const QString& version) { m_settings.programVersion = version; }
    void setProgramFolder(const QString& folder) { m_settings.programFolder = folder; }
    // The program started again after an install.
    void setExecutable(const QString& path) { m_executable = path; }
    void setTimeouts(std::chrono::milliseconds stall, std::chrono::milliseconds deadline);
    // The fewest bytes a download must bring in each whole window.
    void setMinimumRate(qint64 bytes, std::chrono::milliseconds window);
    // Unix seconds for the expiry check (tests).
    void setClock(std::function<std::int64_t()> now) { m_settings.now = std::move(now); }
    void setInstallStepHook(InstallStepHook hook) { m_settings.installStepHook = std::move(hook); }
    // Ends the running program once the new one has been started.
    void setEndProgram(std::function<void()> endProgram) { m_endProgram = std::move(endProgram); }
    // Off: an installed release is left for the next start; nothing is started, nothing ended.
    void setRestartAfterInstall(bool restart) { m_restartAfterInstall = restart; }

    // Starts the update check and returns at once. A check already running is left alone. In a
    // folder that is not the user's nothing starts: one line in the log (the first time only),
    // and finished(NoUpgrade) at the next turn of the event loop.
    void checkForUpgrade();
    bool isChecking() const { return m_thread != nullptr; }
    // Lets a running check end (its time-outs bound the wait), handling events meanwhile.
    void waitForEnd();

Q_SIGNALS:
    // For each file being downloaded, at least at 0 and at 100 percent of it and at each percent
    // between: its address, size, bytes read, elapsed and estimated remaining milliseconds, the
    // percentage of this file and of all files, and the transfer rate in bytes per second.
    void progress(QObject* sender, const QString& url, qint64 size, qint64 read, qint64 elapsedMs, qint64 remainingMs,
                  quint8 filePercent, quint8 allPercent, double bytesPerSecond);
    // The check is over (after an install: the new program has been started, or could not be).
    void finished(const upgrader::UpgradeResult& result);

private:
    void deliver(const DownloadProgress& report);
    void onEnded(const UpgradeResult& result);
    void stopWorker();

    UpgradeSettings m_settings;
    QString m_executable;
    std::function<void()> m_endProgram;
    bool m_restartAfterInstall = true;
    bool m_notUsersLogged = false;
    std::unique_ptr<QThread> m_thread;
    // Reports are handled one after the other: one that arrives while a handler runs (it may
    // let pending events run) waits until that handler has returned, so none overtakes another.
    std::deque<DownloadProgress> m_pending;
    bool m_delivering = false;
};

} // namespace upgrader

Q_DECLARE_METATYPE(upgrader::UpgradeResult)
