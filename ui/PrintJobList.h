#pragma once
// The print jobs waiting for the send tab: the member's spool folder watched, its jobs listed in a
// combo box with a remove button. A job that arrives is opened at once; choosing one in the list
// opens it again. A job stays listed, a send the member cancelled included, until it is removed or
// sent.

#include "printer/SpoolJob.h"
#include "printer/SpoolJobModel.h"
#include "printer/SpoolWatcher.h"

#include <QObject>
#include <QString>
#include <chrono>

class QComboBox;
class QPushButton;

namespace faxui {

class PrintJobList final : public QObject {
    Q_OBJECT
public:
    // Watches `folder` (printer::SpoolWatcher::folderOfCurrentUser() in the program) and shows its
    // jobs in `list`; `remove` deletes the chosen one. Call start() once the signals are connected.
    PrintJobList(const QString& folder, QComboBox& list, QPushButton& remove, QObject* parent = nullptr,
                 std::chrono::milliseconds rescanEvery = std::chrono::seconds(2));

    // Hands over the jobs already in the folder, then those that come.
    void start();

    const printer::SpoolJobModel& jobs() const { return m_model; }
    QString folder() const { return m_watcher.folder(); }

    // Removes the listed job whose PDF is `pdfPath` from the spool and the list; false when no listed
    // job has that PDF or its files could not be deleted.
    bool removeJobOfPdf(const QString& pdfPath);

    // The remove button's action: the job shown in the list.
    void removeShownJob();

signals:
    // A job arrived, or the member chose it in the list.
    void jobOpened(const printer::SpoolJob& job);
    // The job's files are gone from the spool.
    void jobRemoved(const printer::SpoolJob& job);
    // The job's files could not be deleted; the message is for the member.
    void removeFailed(const QString& message);
    // The folder is not safe to take faxes from (once each time it becomes so).
    void folderRefused(const QString& message);

private:
    void arrived();
    void showState();
    bool removeRow(int row);

    printer::SpoolWatcher m_watcher;
    printer::SpoolJobModel m_model;
    QComboBox& m_list;
    QPushButton& m_remove;
};

} // namespace faxui
