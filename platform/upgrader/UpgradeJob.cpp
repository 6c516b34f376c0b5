/*
 * Carries one check through the event loop as a chain of callbacks. run() settles the key, the
 * lock and any interrupted install, then fetches the information file; onInfoFile() accepts the
 * release, nextFile() and onFileDone() alternate over its files, and installRelease() hands them
 * to the installer. One fetch runs at a time, so its byte counters, the staged file and the hasher
 * are members reused by the next. A step that fails or finds nothing to do calls end(), whose
 * m_ended flag silences the callbacks still to come.
 */
#include "platform/upgrader/UpgradeJob.h"

#include "platform/upgrader/UpgradeLog.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>

namespace upgrader {

namespace {

// A missing key file and an unusable key look alike to the caller. At most 4096 bytes are read,
// however long the file is.
std::optional<PublicKey> readPublicKey(const QString& folder) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(kPublicKeyFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(4096);
    return parsePublicKey(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

UpgradeJob::UpgradeJob(UpgradeSettings settings, Reports reports)
    : m_settings(std::move(settings))
    , m_reports(std::move(reports))
    , m_installer(m_settings.programFolder.toStdString(), m_settings.installStepHook)
    , m_staged(new QFile(this)) {}

UpgradeJob::~UpgradeJob() {
    // Abandoned mid-download (the program ends): the staged files go; the next start tries again.
    if (m_reply)
        m_reply->abort();
    if (m_staging && !m_ended)
        m_installer.discardStaging();
}

void UpgradeJob::run() {
    m_clock.start();
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    // The timer needs the event loop, so it can end a download but not interrupt recover() or
    // install(), which block this thread.
    connect(m_deadline, &QTimer::timeout, this, [this] {
        refuse(QStringLiteral("the check did not end within %1 s").arg(m_settings.deadline.count() / 1000.0));
    });
    m_deadline->start(m_settings.deadline);
    m_rateWindow = new QTimer(this);
    connect(m_rateWindow, &QTimer::timeout, this, &UpgradeJob::checkRate);

    // Comes before open(), so without a key the folder is left untouched, an interrupted install
    // included.
    const std::optional<PublicKey> key = readPublicKey(m_settings.programFolder);
    if (!key)
        return end(UpgradeOutcome::NoUpgrade,
                   QStringLiteral("no usable %1 beside the program: upgrades are off").arg(kPublicKeyFileName));
    m_key = *key;
    if (!m_installer.open())
        return refuse(QStringLiteral("the program folder %1 cannot be written, or another instance is upgrading it")
                          .arg(m_settings.programFolder));
    // Comes before the versions are compared, since finishing an install changes the recorded one.
    // The lock taken above stays held until end().
    switch (m_installer.recover()) {
    case Installer::Recovery::Finished:
        return end(UpgradeOutcome::Installed, QStringLiteral("finished an interrupted install"),
                   fromUtf8(m_installer.installedVersion()));
    case Installer::Recovery::Failed:
        return refuse(QStringLiteral("an interrupted install cannot be finished (%1)")
                          .arg(QString::fromStdString(m_installer.journalFile().string())));
    case Installer::Recovery::Discarded:
        qCInfo(lcUpgrade) << "removed the files of an interrupted download";
        break;
    case Installer::Recovery::Nothing:
        break;
    }
    if (!isVersionNumber(m_settings.programVersion.toStdString()))
        return refuse(QStringLiteral("the program's version \"%1\" is not a number").arg(m_settings.programVersion));
    // The version an upgrade recorded counts as well: the program's own may be older.
    m_installedVersion = m_settings.programVersion;
    const std::string recorded = m_installer.installedVersion();
    // Program 41 with 42 recorded counts as 42, so release 42 is not downloaded again. An equal or
    // lower record changes nothing.
    if (!recorded.empty() && compareVersionNumbers(recorded, m_installedVersion.toStdString()) > 0)
        m_installedVersion = fromUtf8(recorded);

    m_network = std::make_unique<QNetworkAccessManager>();
    m_infoFile.clear();
    fetch(
        m_settings.infoUrl, kInfoFileCap, false, [this](const QByteArray& data) { m_infoFile += data; },
        [this] { onInfoFile(); });
}

// limit is a cap for the information file and, with exact, the declared size of a release file.
// sink gets each piece that passed the limit; done runs only for an answer that ended without
// error and with status 200, and may start the next fetch.
void UpgradeJob::fetch(const QUrl& url, qint64 limit, bool exact, Sink sink, std::function<void()> done) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(std::min<qint64>(m_settings.stallTimeout.count(), INT_MAX)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Sizes are checked on the bytes as sent; no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    m_received = 0;
    m_windowBytes = 0;
    m_fetching = url.toString();
    // Starting a running timer restarts it, so each fetch gets a full first window, with the bytes
    // counted from zero.
    m_rateWindow->start(m_settings.rateWindow);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    reply->setReadBufferSize(1 << 20);
    const QString what = url.toString();
    // Refuses a wrong length as soon as it is announced. With a limit of 1000, exact refuses both
    // 999 and 1001, otherwise only 1001 is refused. A server may announce no length, so the bytes
    // received are counted as well.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, limit, exact, what] {
        // An error page's length says nothing; finished() reports its status.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        const qint64 announced = length.toLongLong();
        if (announced > limit || (exact && announced < limit))
            refuse(QStringLiteral("%1: the server announces %2 bytes, %3 were expected")
                       .arg(what)
                       .arg(announced)
                       .arg(exact ? QStringLiteral("exactly %1").arg(limit) : QStringLiteral("at most %1").arg(limit)));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, limit, sink, what] {
        const QByteArray data = reply->readAll();
        // Data can still arrive between end() and the queued abort; it is dropped, as the staged
        // file is closed by then.
        if (m_ended)
            return;
        // Reading stops at the limit, so an endless answer cannot fill the disk.
        if (data.size() > limit - m_received)
            return refuse(QStringLiteral("%1: longer than %2 bytes").arg(what).arg(limit));
        // Counted after the limit check and before the sink, which reports m_received. With a
        // limit of 1000 and 900 received, 100 more bytes pass and 101 are refused unwritten.
        m_received += data.size();
        m_windowBytes += data.size();
        sink(data);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, done, what] {
        // Deleted later because this runs inside the reply's own signal. The lambda captures
        // reply, as done() may point m_reply at the next download.
        reply->deleteLater();
        if (m_ended)
            return;
        // This job aborts only after it has ended: a cancel here is the stall time-out's.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            return refuse(
                QStringLiteral("%1: no data for %2 s").arg(what).arg(m_settings.stallTimeout.count() / 1000.0));
        if (reply->error() != QNetworkReply::NoError)
            return refuse(QStringLiteral("%1: %2").arg(what, reply->errorString()));
        // Qt reports 404 and the like as errors above, but an answer such as 204 comes through
        // without one.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            return refuse(QStringLiteral("%1: HTTP status %2").arg(what).arg(status));
        done();
    });
}

void UpgradeJob::checkRate() {
    // Each read within the stall time-out, yet far too slow to end: the window would stay up for
    // the whole deadline.
    if (m_windowBytes < m_settings.minimumWindowBytes)
        return refuse(QStringLiteral("%1: %2 bytes in %3 s, fewer than %4")
                          .arg(m_fetching)
                          .arg(m_windowBytes)
                          .arg(m_settings.rateWindow.count() / 1000.0)
                          .arg(m_settings.minimumWindowBytes));
    // The timer repeats, so each window is judged alone: with the defaults it needs 65536 bytes a
    // minute, about 1.1 kB/s, and a fast start does not excuse a later trickle.
    m_windowBytes = 0;
}

void UpgradeJob::onInfoFile() {
    const std::int64_t now = m_settings.now ? m_settings.now() : QDateTime::currentSecsSinceEpoch();
    BodyRead read = readSignedRelease(
        std::string_view(m_infoFile.constData(), static_cast<std::size_t>(m_infoFile.size())), m_key, now);
    if (!read.release)
        return refuse(QStringLiteral("%1: %2").arg(m_settings.infoUrl.toString(), fromUtf8(read.refusal)));
    // Equal counts as not newer, and an older release is turned down even with a valid signature,
    // so an old information file cannot bring a downgrade.
    if (compareVersionNumbers(read.release->version, m_installedVersion.toStdString()) <= 0)
        return end(UpgradeOutcome::NoUpgrade, QStringLiteral("release %1 is not newer than the installed %2")
                                                  .arg(fromUtf8(read.release->version), m_installedVersion));
    m_release = std::move(read.release);
    if (!m_installer.prepareStaging())
        return refuse(QStringLiteral("no staging folder in %1").arg(m_settings.programFolder));
    m_staging = true;
    for (const ReleaseFile& file : m_release->files)
        m_totalBytes += static_cast<qint64>(file.size);
    qCInfo(lcUpgrade).noquote() << QStringLiteral("downloading release %1 (%2 files, %3 bytes)")
                                       .arg(fromUtf8(m_release->version))
                                       .arg(m_release->files.size())
                                       .arg(m_totalBytes);
    nextFile();
}

QUrl UpgradeJob::fileUrl(const ReleaseFile& file) const {
    // The files lie beside the information file; the name is one path segment.
    const QByteArray segment = QUrl::toPercentEncoding(QString::fromStdString(file.name));
    // Encoding keeps characters with a meaning in URLs inside the name: "a#1.dll" becomes
    // "a%231.dll" instead of ending in a fragment. resolved() puts it in place of the last segment
    // of infoUrl.
    return m_settings.infoUrl.resolved(QUrl::fromEncoded(segment, QUrl::StrictMode));
}

void UpgradeJob::nextFile() {
    if (m_fileIndex == m_release->files.size())
        return installRelease();
    const ReleaseFile& file = m_release->files[m_fileIndex];
    m_staged->setFileName(QString::fromStdString(m_installer.stagedPath(file).string()));
    // NewOnly fails on an existing file. Staging started empty, so that would be one already
    // written for this release, as with two names differing only in case on a file system that
    // ignores case.
    if (!m_staged->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return refuse(QStringLiteral("cannot write %1: %2").arg(m_staged->fileName(), m_staged->errorString()));
    m_hasher.emplace();
    m_lastPercent = -1;
    report(0);
    fetch(
        fileUrl(file), static_cast<qint64>(file.size), true,
        [this](const QByteArray& data) {
            if (m_staged->write(data) != data.size())
                return refuse(QStringLiteral("cannot write %1: %2").arg(m_staged->fileName(), m_staged->errorString()));
            m_hasher->update(data.constData(), static_cast<std::size_t>(data.size()));
            report(m_received);
        },
        [this] { onFileDone(); });
}

void UpgradeJob::onFileDone() {
    const ReleaseFile& file = m_release->files[m_fileIndex];
    const QString name = QString::fromStdString(file.name);
    m_staged->close();
    // Catches an answer that ended early; a longer one was refused in fetch().
    if (m_received != static_cast<qint64>(file.size))
        return refuse(QStringLiteral("%1: %2 bytes instead of %3").arg(name).arg(m_received).arg(file.size));
    if (m_hasher->finish() != file.sha256)
        return refuse(QStringLiteral("%1: SHA-256 differs from the signed one").arg(name));
    report(m_received);
    // Added only after the last report, which itself adds the current file's bytes to m_doneBytes;
    // the other order would count them twice.
    m_doneBytes += m_received;
    ++m_fileIndex;
    nextFile();
}

void UpgradeJob::report(qint64 read) {
    const ReleaseFile& file = m_release->files[m_fileIndex];
    const qint64 size = static_cast<qint64>(file.size);
    // Rounds down: 1500 of 4000 bytes give 37. An empty file counts as complete, which also avoids
    // dividing by zero.
    const int percent = size == 0 ? 100 : static_cast<int>(read * 100 / size);
    // One report per percent: the window repaints no more often than its meter changes.
    if (percent == m_lastPercent || !m_reports.progress)
        return;
    m_lastPercent = percent;
    DownloadProgress p;
    p.url = fileUrl(file).toString();
    p.size = size;
    p.read = read;
    p.elapsedMs = m_clock.elapsed();
    const qint64 done = m_doneBytes + read;
    // The clock started in run(), so the rate is an average over the whole check: 3,000,000 bytes
    // in 1500 ms give 2,000,000 per second, and 1,000,000 still to come give 500 ms.
    p.bytesPerSecond = p.elapsedMs > 0 ? done * 1000.0 / static_cast<double>(p.elapsedMs) : 0;
    p.remainingMs = p.bytesPerSecond > 0 ? static_cast<qint64>((m_totalBytes - done) * 1000.0 / p.bytesPerSecond) : 0;
    p.filePercent = static_cast<quint8>(percent);
    p.allPercent = static_cast<quint8>(m_totalBytes == 0 ? 100 : done * 100 / m_totalBytes);
    m_reports.progress(p);
}

void UpgradeJob::installRelease() {
    const QString version = QString::fromStdString(m_release->version);
    // Cleared before the call so that end(), reached after a failed install, leaves staged files
    // that a written journal still needs.
    m_staging = false; // the installer's now: it removes or installs the staged files
    try {
        m_installer.install(*m_release);
    } catch (const std::exception& e) {
        // Before the journal nothing was touched; after it the next start finishes the work.
        return refuse(
            QStringLiteral("installing release %1 failed: %2").arg(version, QString::fromLocal8Bit(e.what())));
    }
    end(UpgradeOutcome::Installed, QStringLiteral("installed release %1").arg(version), version);
}

void UpgradeJob::end(UpgradeOutcome outcome, const QString& detail, const QString& version) {
    if (m_ended)
        return;
    m_ended = true;
    if (m_deadline)
        m_deadline->stop();
    if (m_rateWindow)
        m_rateWindow->stop();
    // Not from inside the reply's own signal: it goes at the next turn (or with this job).
    if (m_reply)
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    // Closed before the removal, as Windows does not normally delete a file that is open.
    m_staged->close();
    if (m_staging)
        m_installer.discardStaging();
    m_staging = false;
    // Released after the clean-up, so no other instance can take the folder while staged files are
    // being removed.
    m_installer.close(); // the restarted program checks again
    switch (outcome) {
    case UpgradeOutcome::Refused:
        qCWarning(lcUpgrade).noquote() << "upgrade refused:" << detail;
        break;
    case UpgradeOutcome::NoUpgrade:
        qCInfo(lcUpgrade).noquote() << "no upgrade:" << detail;
        break;
    case UpgradeOutcome::Installed:
        qCInfo(lcUpgrade).noquote() << detail;
        break;
    }
    if (m_reports.ended)
        m_reports.ended(UpgradeResult{outcome, detail, version});
}

} // namespace upgrader
