#pragma once
// The export of a shown list to a spreadsheet file. The UI thread takes a snapshot of the grid
// (its columns as shown, the rows of its result set); a thread of the export's own writes the file
// from that snapshot, so the window keeps working and may even reload the list meanwhile.
//
//   auto* job = new faxui::ListExportJob(faxui::snapshotOf(grid, columns, query, sheet, dateFormat),
//                                        path, parent);
//   connect(job, &faxui::ListExportJob::finished, ...);  // on the UI thread, once
//   job->start();

#include "platform/remotequery/NumberFormat.h"
#include "platform/xlsx/WriteError.h"
#include "protocol/ResultSet.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

class QTableView;

namespace remotequery {
class Query;
}

namespace faxui {

class FieldColumnsModel;

struct ExportColumn {
    QString title;
    int widthPixels = 0;
    int sourceColumn = -1; // column of the result set; -1: the result lacks the field (left empty)
    std::optional<remotequery::NumberFormat> format; // the field's display format, if it has one
};

struct ListSnapshot {
    QString sheetName;
    std::vector<ExportColumn> columns; // in the order the grid shows them
    protocol::ResultSet rows;
    QString dateFormat; // the grid's date format, in Qt's codes
};

// The grid's columns in their on-screen order and widths, with a copy of the query's rows: one
// block copy of the compact result set, taken so that a reload during the export cannot pull the
// rows away from under it. The query must be open.
ListSnapshot snapshotOf(const QTableView& grid, const FieldColumnsModel& columns, const remotequery::Query& query,
                        const QString& sheetName, const QString& dateFormat);

// A date format in Qt's codes (yyyy-MM-dd) as a spreadsheet number format (yyyy-mm-dd), the
// literal parts quoted.
std::string spreadsheetDateFormat(const QString& qtFormat);

struct ExportResult {
    enum class Status { Written, Cancelled, Failed };
    Status status = Status::Failed;
    int rows = 0;
    xlsx::WriteFailure failure = xlsx::WriteFailure::Other; // when Failed; the detail goes to the log
};

// The points where the writer looks at cancel: each step of rows, the end of the rows, and each
// step of the final write up to the rename (xlsx::CommitStep).
enum class ExportPoint { RowStep, RowsWritten, Packed, Checked, Flushed };
// Called on the writer's thread at each point, just before cancel is looked at; a test holds the
// writer there.
using ExportHook = std::function<void(ExportPoint)>;

// Writes the snapshot to `target` as an .xlsx file, whole or not at all. Calls progress with the
// rows written so far now and then, and stops (writing nothing) once cancel is set, up to the
// final rename. Numbers are written as the grid shows them (remotequery::shownNumber). Blocks.
ExportResult writeListFile(const ListSnapshot& snapshot, const QString& target,
                           const std::function<void(int rowsWritten)>& progress, const std::atomic<bool>& cancel,
                           const ExportHook& reached = {});

// Runs writeListFile on a thread of its own and reports on the thread that owns the job.
class ListExportJob final : public QObject {
    Q_OBJECT
public:
    ListExportJob(ListSnapshot snapshot, QString target, QObject* parent = nullptr);
    // Cancels a running export and waits for its thread: nothing is left of its file.
    ~ListExportJob() override;

    const QString& target() const { return m_target; }
    int rowCount() const { return static_cast<int>(m_snapshot.rows.rowCount()); }

    // Before start(): called by the writer at each of its points.
    void setHook(ExportHook hook) { m_hook = std::move(hook); }
    void start();
    void cancel() { m_cancel = true; }

Q_SIGNALS:
    void progressed(int rowsWritten);
    // Once, after the thread has ended.
    void finished(const faxui::ExportResult& result);

private:
    ListSnapshot m_snapshot;
    QString m_target;
    ExportHook m_hook;
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};

} // namespace faxui
