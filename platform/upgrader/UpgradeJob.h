#pragma once
// One update check, run on the upgrader's worker thread: the signed information file, the
// downloads into the staging folder with their checks, then the install. Every outcome other than
// an install is silent for the user: a line in the log and the program runs on.

#include "platform/upgrader/Installer.h"
#include "platform/upgrader/ReleaseFormat.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace upgrader {

struct UpgradeSettings {
    QUrl infoUrl;
    QString programVersion;
    QString programFolder; // the installed files, upgrade-key.pub and the upgrader's own folder
    // Longest wait for the next bytes of an answer, and for the whole check with its downloads.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds deadline{std::chrono::minutes(15)};
    // A download that brings fewer bytes than this in a whole window is a trickle, refused long
    // before the deadline. A fetch shorter than the window is never judged.
    qint64 minimumWindowBytes = 64 * 1024;
    std::chrono::milliseconds rateWindow{std::chrono::minutes(1)};
    std::function<std::int64_t()> now; // Unix seconds; the system clock when empty
    InstallStepHook installStepHook;   // tests only
};

// What the progress event passes about the file being downloaded.
struct DownloadProgress {
    QString url;
    qint64 size = 0;
    qint64 read = 0;
    qint64 elapsedMs = 0;
    qint64 remainingMs = 0;
    quint8 filePercent = 0;
    quint8 allPercent = 0;
    double bytesPerSecond = 0;
};

enum class UpgradeOutcome { NoUpgrade, Refused, Installed };

struct UpgradeResult {
    UpgradeOutcome outcome = UpgradeOutcome::NoUpgrade;
    QString detail;  // the log line's reason
    QString version; // the installed release's, for Installed
};

class UpgradeJob final : public QObject {
public:
    struct Reports {
        std::function<void(const DownloadProgress&)> progress;
        std::function<void(const UpgradeResult&)> ended; // exactly once
    };

    UpgradeJob(UpgradeSettings settings, Reports reports);
    ~UpgradeJob() override;

    // Starts the check; the rest happens in this thread's event loop.
    void run();

private:
    using Sink = std::function<void(const QByteArray&)>;
    void fetch(const QUrl& url, qint64 limit, bool exact, Sink sink, std::function<void()> done);
    void checkRate();
    void onInfoFile();
    void nextFile();
    void onFileDone();
    void installRelease();
    void report(qint64 read);
    void end(UpgradeOutcome outcome, const QString& detail, const QString& version = {});
    void refuse(const QString& detail) { end(UpgradeOutcome::Refused, detail); }
    QUrl fileUrl(const ReleaseFile& file) const;

    UpgradeSettings m_settings;
    Reports m_reports;
    Installer m_installer;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_deadline = nullptr;
    QTimer* m_rateWindow = nullptr; // restarted by each fetch
    qint64 m_windowBytes = 0;
    QString m_fetching;
    QElapsedTimer m_clock;
    bool m_ended = false;
    bool m_staging = false;

    PublicKey m_key{};
    QString m_installedVersion;
    QByteArray m_infoFile;
    std::optional<Release> m_release;
    std::size_t m_fileIndex = 0;
    QFile* m_staged; // a child, so that it moves to the worker thread with the job
    std::optional<Sha256Hasher> m_hasher;
    qint64 m_received = 0;
    qint64 m_doneBytes = 0; // whole files downloaded so far
    qint64 m_totalBytes = 0;
    int m_lastPercent = -1;
};

} // namespace upgrader
