/*
 * Keeps a combo box and its remove button in step with the jobs a folder watcher reports. An
 * arrival goes from the watcher to the model and then to arrived(), which selects the row and
 * emits jobOpened; a choice in the list emits the same signal directly. Both ways of removing a
 * job meet in removeRow(), which answers with jobRemoved or removeFailed. Signals must be
 * connected before start(), or the first arrivals go unheard.
 */
#include "ui/PrintJobList.h"

#include <QComboBox>
#include <QPushButton>

namespace faxui {

namespace {

const QString kCannotRemove =
    QStringLiteral("인쇄 작업 파일을 지울 수 없습니다. 팩스 인쇄 폴더의 권한을 확인하시기바랍니다.");

} // namespace

PrintJobList::PrintJobList(const QString& folder, QComboBox& list, QPushButton& remove, QObject* parent,
                           std::chrono::milliseconds rescanEvery)
    : QObject(parent)
    , m_watcher(folder, rescanEvery)
    , m_model(m_watcher)
    , m_list(list)
    , m_remove(remove) {
    m_list.setModel(&m_model);
    m_list.setCurrentIndex(-1);
    // After the model's own connection: the job is in the list when it is opened.
    connect(&m_watcher, &printer::SpoolWatcher::jobArrived, this, &PrintJobList::arrived);
    connect(&m_watcher, &printer::SpoolWatcher::folderRefused, this, &PrintJobList::folderRefused);
    // activated comes from the user's choice, not from setCurrentIndex(), so arrived() has to emit
    // jobOpened itself and no job is opened twice.
    connect(&m_list, &QComboBox::activated, this, [this](int row) {
        if (row >= 0 && row < m_model.rowCount())
            emit jobOpened(m_model.jobAt(row));
    });
    connect(&m_remove, &QPushButton::clicked, this, &PrintJobList::removeShownJob);
    showState();
}

void PrintJobList::start() {
    m_watcher.start();
}

void PrintJobList::arrived() {
    const int row = m_model.rowCount() - 1;
    m_list.setCurrentIndex(row);
    showState();
    emit jobOpened(m_model.jobAt(row));
}

void PrintJobList::showState() {
    const bool any = m_model.rowCount() > 0;
    m_list.setEnabled(any);
    m_remove.setEnabled(any && m_list.currentIndex() >= 0);
    m_list.setToolTip(m_list.currentIndex() >= 0 ? m_list.currentText() : QString());
}

bool PrintJobList::removeRow(int row) {
    // Copied before the removal, because jobRemoved still needs the job once its row is gone.
    const printer::SpoolJob job = m_model.jobAt(row);
    if (!m_model.removeJob(row)) {
        emit removeFailed(kCannotRemove);
        return false;
    }
    showState();
    emit jobRemoved(job);
    return true;
}

void PrintJobList::removeShownJob() {
    const int row = m_list.currentIndex();
    if (row >= 0 && row < m_model.rowCount())
        removeRow(row);
}

bool PrintJobList::removeJobOfPdf(const QString& pdfPath) {
    for (int row = 0; row < m_model.rowCount(); ++row) {
        // Returns straight after the removal, so the loop never goes on over shifted rows.
        if (m_model.jobAt(row).pdfPath == pdfPath)
            return removeRow(row);
    }
    return false;
}

} // namespace faxui
