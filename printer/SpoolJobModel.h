#pragma once
// The list of spooled jobs for the send tab: each job the watcher hands over stays in it, a job whose
// send the member cancels included, until the member removes it.

#include "printer/SpoolJob.h"

#include <QAbstractListModel>
#include <vector>

namespace printer {

class SpoolWatcher;

class SpoolJobModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NumberRole = Qt::UserRole + 1, TitleRole, PdfPathRole, CupsJobIdRole, CreatedAtRole };

    // Takes the jobs `watcher` hands over from now on; removes through it.
    explicit SpoolJobModel(SpoolWatcher& watcher, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the title and the number ("제목 없음" / "번호 없음" for what the job lacks).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const SpoolJob& jobAt(int row) const { return m_jobs.at(static_cast<std::size_t>(row)); }

    // Deletes the job from the spool and takes it off the list; false (and the row stays) when its
    // files could not be deleted.
    bool removeJob(int row);

private:
    void append(const SpoolJob& job);

    SpoolWatcher& m_watcher;
    std::vector<SpoolJob> m_jobs;
};

} // namespace printer
