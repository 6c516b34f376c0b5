#pragma once
// Watches the member's spool folder and hands over each job the fax queue completes there.

#include "printer/SpoolJob.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <optional>

namespace printer {

class SpoolWatcher : public QObject {
    Q_OBJECT
public:
    // The folder the fax queue spools the current user's jobs into: USER below `spoolRoot`, or
    // below the queue's own root when that is empty.
    static QString folderOfCurrentUser(const QString& spoolRoot = {});

    // Whether jobs may be taken from `folder`: a folder (no link) of the current user that neither
    // group nor others may write.
    static bool isSafeFolder(const QString& folder);

    // The complete job of `folder` whose PDF is `pdfPath`; nothing for any other file (one outside
    // the folder, a PDF without its ticket) or when the folder is not safe.
    static std::optional<SpoolJob> jobOfPdf(const QString& folder, const QString& pdfPath);

    // Watches `folder` for changes and also looks again every `rescanEvery`: the folder may not exist
    // yet (the backend makes it with the first job), and a notice may come before the ticket is in.
    explicit SpoolWatcher(QString folder, std::chrono::milliseconds rescanEvery = std::chrono::seconds(2),
                          QObject* parent = nullptr);

    QString folder() const { return m_folder; }

    // Hands over the jobs already in the folder and starts watching.
    void start();

    // Looks at the folder now: emits jobArrived for each complete job not handed over before, oldest
    // first, or folderRefused when the folder is not safe to take faxes from.
    void rescan();

    // Deletes the job from the spool (the ticket first, so that it is no job any more, then the PDF).
    // False when a file of it is still there.
    static bool removeJob(const SpoolJob& job);

    // Removes the complete job of `folder` whose PDF is `pdfPath` (see jobOfPdf); false, and nothing
    // deleted, for any other file.
    static bool removeJobOfPdf(const QString& folder, const QString& pdfPath);

signals:
    void jobArrived(const printer::SpoolJob& job);
    // The folder is not the user's or others may write it; its jobs are not taken until it is safe.
    // Emitted once each time the folder becomes unsafe; the message is for the member.
    void folderRefused(const QString& message);

private:
    bool folderIsSafe();
    void watchFolder();

    QString m_folder;
    QFileSystemWatcher m_watcher;
    QTimer m_rescanTimer;
    QSet<QString> m_seen; // stems whose tickets were read
    bool m_refused = false;
};

} // namespace printer
