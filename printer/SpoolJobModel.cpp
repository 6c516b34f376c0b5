/*
 * Shows spooled jobs to a view as rows, in the order the watcher hands them over. Jobs come in
 * only through the jobArrived signal, so one emitted before the model is connected is not in the
 * list. Removal runs the other way: the watcher deletes the files first, and the row goes only
 * when that succeeded.
 */
#include "printer/SpoolJobModel.h"

#include "printer/SpoolWatcher.h"

namespace printer {

SpoolJobModel::SpoolJobModel(SpoolWatcher& watcher, QObject* parent)
    : QAbstractListModel(parent)
    , m_watcher(watcher) {
    connect(&watcher, &SpoolWatcher::jobArrived, this, &SpoolJobModel::append);
}

int SpoolJobModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_jobs.size());
}

QVariant SpoolJobModel::data(const QModelIndex& index, int role) const {
    // A foreign or outdated index gets an empty value, so jobAt below is asked only for a row that
    // exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SpoolJob& job = jobAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Both texts go into one arg call, so a title that holds "%2" is shown as it is and not
        // filled with the number.
        return QString("%1 (%2)").arg(job.title.isEmpty() ? QString("제목 없음") : job.title,
                                      job.number.isEmpty() ? QString("번호 없음") : job.number);
    case NumberRole:
        return job.number;
    case TitleRole:
        return job.title;
    case PdfPathRole:
        return job.pdfPath;
    case CupsJobIdRole:
        return job.cupsJobId;
    case CreatedAtRole:
        return job.createdAt;
    default:
        return {};
    }
}

QHash<int, QByteArray> SpoolJobModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(NumberRole, "number");
    names.insert(TitleRole, "title");
    names.insert(PdfPathRole, "pdfPath");
    names.insert(CupsJobIdRole, "cupsJobId");
    names.insert(CreatedAtRole, "createdAt");
    return names;
}

bool SpoolJobModel::removeJob(int row) {
    // The range is tested first because jobAt throws for a row outside the list.
    if (row < 0 || row >= rowCount() || !m_watcher.removeJob(jobAt(row)))
        return false;
    beginRemoveRows({}, row, row);
    m_jobs.erase(m_jobs.begin() + row);
    endRemoveRows();
    return true;
}

void SpoolJobModel::append(const SpoolJob& job) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_jobs.push_back(job);
    endInsertRows();
}

} // namespace printer
