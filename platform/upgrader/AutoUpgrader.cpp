/*
 * Runs one upgrade check at a time on a worker thread and brings its reports back to this object's
 * thread as queued events. The thread pointer doubles as the running flag: it is set when a check
 * starts and cleared once the worker has been joined. When the result arrives, the worker is
 * stopped first, then an installed release is started, listeners are told, and last the running
 * program is ended. Settings have to be in place before the check starts, since the job is built
 * from them there.
 */
#include "platform/upgrader/AutoUpgrader.h"

#include "platform/upgrader/ProgramFolder.h"
#include "platform/upgrader/UpgradeLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QThread>

namespace upgrader {

AutoUpgrader::AutoUpgrader(QObject* parent)
    : QObject(parent)
    // Taken now: once the executable has been replaced, the system names the running one "(deleted)".
    , m_executable(QCoreApplication::applicationFilePath()) {
    m_settings.programFolder = QCoreApplication::applicationDirPath();
}

// The worker's callbacks hold this object's address and a QThread must not be destroyed while it
// runs, so the thread is joined before any member goes.
AutoUpgrader::~AutoUpgrader() {
    stopWorker();
}

void AutoUpgrader::setTimeouts(std::chrono::milliseconds stall, std::chrono::milliseconds deadline) {
    m_settings.stallTimeout = stall;
    m_settings.deadline = deadline;
}

void AutoUpgrader::setMinimumRate(qint64 bytes, std::chrono::milliseconds window) {
    m_settings.minimumWindowBytes = bytes;
    m_settings.rateWindow = window;
}

void AutoUpgrader::checkForUpgrade() {
    if (m_thread)
        return;
    if (!programFolderIsUsers(m_settings.programFolder.toStdString())) {
        if (!m_notUsersLogged)
            qCInfo(lcUpgrade).noquote() << "no upgrade:" << m_settings.programFolder
                                        << "is not the user's to replace (a packaged install, or not writable);"
                                           " the package manager upgrades it";
        m_notUsersLogged = true;
        // Queued rather than emitted here, so the caller sees finished only after this call has
        // returned, as with a real check.
        const UpgradeResult skipped{UpgradeOutcome::NoUpgrade, QStringLiteral("program folder not the user's"), {}};
        QMetaObject::invokeMethod(
            this, [this, skipped] { Q_EMIT finished(skipped); }, Qt::QueuedConnection);
        return;
    }
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("upgrader"));
    // The worker reports through events queued to this object, so they arrive on its thread.
    UpgradeJob::Reports reports;
    reports.progress = [this](const DownloadProgress& p) {
        QMetaObject::invokeMethod(
            this, [this, p] { deliver(p); }, Qt::QueuedConnection);
    };
    reports.ended = [this](const UpgradeResult& result) {
        QMetaObject::invokeMethod(
            this, [this, result] { onEnded(result); }, Qt::QueuedConnection);
    };
    // The job has no parent because Qt refuses to move an object that has one to another thread.
    // Its deletion is tied to the thread's finished signal instead.
    auto* job = new UpgradeJob(m_settings, std::move(reports));
    job->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::started, job, &UpgradeJob::run);
    connect(m_thread.get(), &QThread::finished, job, &QObject::deleteLater);
    m_thread->start();
}

// A handler may run pending events and so re-enter this method. If the report for 11 percent
// arrives while the one for 10 is being handled, the inner call only queues it, and the outer loop
// emits it once the handler returns.
void AutoUpgrader::deliver(const DownloadProgress& report) {
    m_pending.push_back(report);
    if (m_delivering)
        return;
    m_delivering = true;
    while (!m_pending.empty()) {
        // Copied and removed before the emission, because a nested call may append to the queue
        // meanwhile.
        const DownloadProgress p = m_pending.front();
        m_pending.pop_front();
        Q_EMIT progress(this, p.url, p.size, p.read, p.elapsedMs, p.remainingMs, p.filePercent, p.allPercent,
                        p.bytesPerSecond);
    }
    m_delivering = false;
}

// Blocks the calling thread until the worker has ended, so it must not be called from the worker
// itself. Without a thread it does nothing.
void AutoUpgrader::stopWorker() {
    if (!m_thread)
        return;
    // quit() lets the worker finish the event in hand, so an install is never cut short here.
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

// Returns at once when no check runs. The loop leaves only after onEnded has returned, so the
// end-of-program callback has run by then too.
void AutoUpgrader::waitForEnd() {
    if (!m_thread)
        return;
    QEventLoop loop;
    connect(this, &AutoUpgrader::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// Joining the worker first makes isChecking() false by the time finished is emitted, so a handler
// may start another check.
void AutoUpgrader::onEnded(const UpgradeResult& ended) {
    stopWorker();
    UpgradeResult result = ended;
    if (result.outcome == UpgradeOutcome::Installed && !m_restartAfterInstall) {
        qCInfo(lcUpgrade).noquote() << "release" << result.version << "installed; it runs at the next start";
        Q_EMIT finished(result);
        return;
    }
    if (result.outcome == UpgradeOutcome::Installed) {
        // If the start fails, the branch below returns before the end-of-program callback, so the
        // user is not left without a running program.
        if (QProcess::startDetached(m_executable, {restartArgument()}, m_settings.programFolder)) {
            qCInfo(lcUpgrade).noquote() << "started" << m_executable << restartArgument();
        } else {
            qCWarning(lcUpgrade).noquote() << "release installed, but" << m_executable
                                           << "could not be started again; the new release runs at the next start";
            result.detail += QStringLiteral("; restart failed");
            Q_EMIT finished(result);
            return;
        }
    }
    // Listeners hear of the result before the program is ended; outcomes other than an install
    // stop here.
    Q_EMIT finished(result);
    if (result.outcome == UpgradeOutcome::Installed && m_endProgram)
        m_endProgram();
}

} // namespace upgrader
