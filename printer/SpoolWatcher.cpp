/*
 * Turns ticket files in the member's spool folder into jobArrived signals. A timer and the
 * folder's change notices both lead to rescan, which checks the folder, lists the tickets, skips
 * stems it has read before and emits the rest in order. The static functions need no running
 * watcher: they check the folder anew and find or delete the job of one given PDF. Both ways read
 * a job through readJob, so they agree on what a complete job is.
 */
#include "printer/SpoolWatcher.h"

#include "printer/JobTicket.h"
#include "printer/PrinterLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcPrinter, "fax.printer")

namespace printer {

namespace {

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The job whose ticket is `stem`.job, or nothing when it vanished or is no ticket of ours.
std::optional<SpoolJob> readJob(const QDir& folder, const QString& stem, bool& ticketWasRead) {
    // Tells the caller whether an empty result is worth another try: it stays false only when the
    // ticket could not be opened.
    ticketWasRead = false;
    const QString ticketPath = folder.filePath(stem + fromView(kTicketSuffix));
    const QString pdfPath = folder.filePath(stem + fromView(kPdfSuffix));
    QFile file(ticketPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than the limit, so a longer file arrives as 4097 bytes and does not pass for a
    // whole ticket of 4096.
    const QByteArray text = file.read(static_cast<qint64>(kMaxTicketBytes) + 1);
    ticketWasRead = true;
    const std::optional<JobTicket> ticket = parseTicket(std::string_view(text.constData(), text.size()));
    if (!ticket) {
        qCWarning(lcPrinter) << "not a job ticket, left alone:" << ticketPath;
        return std::nullopt;
    }
    // A ticket without its PDF is no job, yet it counts as read, so rescan does not come back to
    // it.
    if (!QFileInfo(pdfPath).isFile())
        return std::nullopt;
    return SpoolJob{stem,
                    pdfPath,
                    ticketPath,
                    fromView(ticket->number),
                    fromView(ticket->title),
                    ticket->cupsJobId,
                    QDateTime::fromSecsSinceEpoch(ticket->createdAt, Qt::UTC)};
}

// A folder (no link) of the current user that neither group nor others may write.
bool isSafe(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString SpoolWatcher::folderOfCurrentUser(const QString& spoolRoot) {
    // The effective uid, the same one isSafe compares the folder's owner with. Without an account
    // entry the number is the name, such as "1000".
    const passwd* entry = ::getpwuid(::geteuid());
    const QString name = entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
    return QDir::cleanPath(spoolRoot.isEmpty() ? fromView(kSpoolRoot) : spoolRoot) + u'/' + name;
}

bool SpoolWatcher::isSafeFolder(const QString& folder) {
    struct stat st {};
    // lstat describes a link itself, so a link to a good folder fails the S_ISDIR test.
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && isSafe(st);
}

std::optional<SpoolJob> SpoolWatcher::jobOfPdf(const QString& folder, const QString& pdfPath) {
    // Compared as written, links not followed: a path that only leads into the folder is no job's.
    const QFileInfo pdf(QDir::cleanPath(QDir(folder).absoluteFilePath(pdfPath)));
    const QString pdfSuffix = fromView(kPdfSuffix);
    // The PDF must lie directly in the folder, so one in a subfolder is refused. Dot names are
    // refused because rescan's listing leaves hidden files out too.
    if (pdf.path() != QDir::cleanPath(QDir(folder).absolutePath()) || !pdf.fileName().endsWith(pdfSuffix) ||
        pdf.fileName().startsWith(u'.') || !isSafeFolder(folder))
        return std::nullopt;
    bool ticketWasRead = false;
    // "job-7-ab.pdf" gives the stem "job-7-ab", from which readJob builds both paths again.
    return readJob(QDir(pdf.path()), pdf.fileName().chopped(pdfSuffix.size()), ticketWasRead);
}

SpoolWatcher::SpoolWatcher(QString folder, std::chrono::milliseconds rescanEvery, QObject* parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(folder)) {
    m_rescanTimer.setInterval(rescanEvery);
    connect(&m_rescanTimer, &QTimer::timeout, this, &SpoolWatcher::rescan);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SpoolWatcher::rescan);
}

void SpoolWatcher::start() {
    // Jobs already waiting are emitted inside this call, so receivers must be connected before
    // start.
    rescan();
    m_rescanTimer.start();
}

void SpoolWatcher::rescan() {
    if (!folderIsSafe())
        return;
    // Watched before it is listed, so a job that lands in between still raises a notice.
    watchFolder();
    const QDir folder(m_folder);
    std::vector<SpoolJob> arrived;
    const QString ticketPattern = u'*' + fromView(kTicketSuffix);
    for (const QString& name : folder.entryList({ticketPattern}, QDir::Files)) {
        const QString stem = name.chopped(static_cast<qsizetype>(kTicketSuffix.size()));
        // Stems are not taken out of the set when a job is removed, so a stem is handed over at
        // most once in the watcher's life.
        if (m_seen.contains(stem))
            continue;
        bool ticketWasRead = false;
        std::optional<SpoolJob> job = readJob(folder, stem, ticketWasRead);
        // A ticket read once is final (the writer puts it in place last); a vanished one is no job.
        if (ticketWasRead)
            m_seen.insert(stem);
        if (job)
            arrived.push_back(std::move(*job));
    }
    // Tickets count whole seconds, so jobs of the same second are ordered by CUPS id, 9 before 10,
    // and then by stem.
    std::sort(arrived.begin(), arrived.end(), [](const SpoolJob& a, const SpoolJob& b) {
        return std::tie(a.createdAt, a.cupsJobId, a.stem) < std::tie(b.createdAt, b.cupsJobId, b.stem);
    });
    // Emitted only after the loop: the stems are in m_seen by now, so a receiver that causes
    // another rescan does not get the same jobs twice.
    for (const SpoolJob& job : arrived)
        emit jobArrived(job);
}

bool SpoolWatcher::removeJob(const SpoolJob& job) {
    // The results of both removals are ignored; what counts is whether the files are still there,
    // so a file that was already gone is no failure.
    QFile::remove(job.ticketPath);
    QFile::remove(job.pdfPath);
    return !QFileInfo::exists(job.ticketPath) && !QFileInfo::exists(job.pdfPath);
}

bool SpoolWatcher::removeJobOfPdf(const QString& folder, const QString& pdfPath) {
    const std::optional<SpoolJob> job = jobOfPdf(folder, pdfPath);
    return job && removeJob(*job);
}

bool SpoolWatcher::folderIsSafe() {
    struct stat st {};
    if (::lstat(QFile::encodeName(m_folder).constData(), &st) != 0)
        return false; // not made yet: no job has come
    const bool safe = isSafe(st);
    // True only on the change from accepted to refused: of three refused scans in a row the first
    // one reports, and a good scan in between arms it again.
    const bool newlyRefused = !safe && !m_refused;
    // Set before the signal: a receiver that shows a box runs an event loop, whose rescans must not
    // say it again.
    m_refused = !safe;
    if (newlyRefused)
        emit folderRefused(QString("팩스 인쇄 폴더 %1은(는) 본인의 것이 아니거나 다른 사용자가 쓸 수 있어 "
                                   "그 안의 인쇄 작업을 받지 않습니다.")
                               .arg(m_folder));
    return safe;
}

void SpoolWatcher::watchFolder() {
    // Asked on every scan because QFileSystemWatcher drops a folder that is deleted; one made anew
    // under the same path is thus watched again.
    if (!m_watcher.directories().contains(m_folder))
        m_watcher.addPath(m_folder);
}

} // namespace printer
