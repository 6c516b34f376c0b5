/*
 * Copies a grid's visible columns and its query's rows into a snapshot, then turns that snapshot
 * into a spreadsheet file without touching the grid again. The job owns the snapshot and lends it
 * to one worker thread, which runs the writer over rows and columns and commits the file at the
 * end. The owner's thread and the worker share the cancel flag; progress and the result travel
 * back as queued calls, so the owner's thread must run an event loop for them to arrive.
 */
#include "ui/ListExport.h"

#include "platform/remotequery/Query.h"
#include "platform/xlsx/SheetWriter.h"
#include "ui/FieldColumnsModel.h"

#include <QFile>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QTableView>
#include <variant>

Q_LOGGING_CATEGORY(lcExport, "fax.export")

namespace faxui {

namespace {

// Progress is told every this many rows: often enough for a smooth bar, rare enough to cost nothing.
constexpr int kProgressStep = 2048;

// The grid's own font, so that the columns hold what they hold on screen.
xlsx::SheetStyle sheetStyle(const QString& dateFormat) {
    xlsx::SheetStyle style;
    style.fontName = "굴림체";
    style.fontSize = 9;
    style.dateFormat = spreadsheetDateFormat(dateFormat);
    style.timeFormat = "hh:mm:ss";
    return style;
}

void writeCell(xlsx::SheetWriter& sheet, int column, const ExportColumn& field, const protocol::Value& value) {
    // Exactly the grid's digits, as a number a spreadsheet can sum.
    const auto number = [&](double v) {
        // The field's format decides the cell's kind: with plainDigits set the value stays a
        // number and carries grouping and digit counts; otherwise the cell gets the shown text,
        // which looks the same but does not sum.
        const remotequery::ShownNumber digits = remotequery::shownNumber(v, field.format ? &*field.format : nullptr);
        if (digits.plainDigits)
            sheet.number(column, v, {digits.grouped, digits.integerDigits, digits.decimals});
        else
            sheet.text(column, digits.text.toStdString());
    };
    std::visit(
        [&](const auto& cell) {
            using T = std::decay_t<decltype(cell)>;
            if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                // Whole numbers pass through double too, which holds each of them exactly up to
                // 2^53.
                number(static_cast<double>(cell));
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                sheet.text(column, cell);
            } else if constexpr (std::is_same_v<T, protocol::Date>) {
                sheet.date(column, cell.year, cell.month, cell.day);
            } else if constexpr (std::is_same_v<T, protocol::TimeOfDay>) {
                sheet.time(column, cell.msecs);
            } // null: an empty cell
        },
        value);
}

// Flushed leaves the switch for the return below it, so every path returns a value while the
// switch, having no default, still lets the compiler warn of an unhandled step.
ExportPoint pointOf(xlsx::CommitStep step) {
    switch (step) {
    case xlsx::CommitStep::Packed:
        return ExportPoint::Packed;
    case xlsx::CommitStep::Checked:
        return ExportPoint::Checked;
    case xlsx::CommitStep::Flushed:
        break;
    }
    return ExportPoint::Flushed;
}

} // namespace

ListSnapshot snapshotOf(const QTableView& grid, const FieldColumnsModel& columns, const remotequery::Query& query,
                        const QString& sheetName, const QString& dateFormat) {
    ListSnapshot snapshot{sheetName, {}, query.resultSet(), dateFormat};
    const QHeaderView& header = *grid.horizontalHeader();
    for (int visual = 0; visual < header.count(); ++visual) {
        // Walks screen positions and asks for the column behind each: if the user dragged column 2
        // to the front, position 0 gives logical 2 and it is exported first. Titles and source
        // columns are looked up by the logical number.
        const int logical = header.logicalIndex(visual);
        if (header.isSectionHidden(logical))
            continue;
        const int source = columns.sourceColumnOf(logical);
        const remotequery::NumberFormat* format = source >= 0 ? query.displayFormat(source) : nullptr;
        snapshot.columns.push_back({columns.columns()[static_cast<std::size_t>(logical)].title,
                                    header.sectionSize(logical), source,
                                    format ? std::optional(*format) : std::nullopt});
    }
    return snapshot;
}

// Reads the format run by run, collecting literal characters until the next date code flushes
// them. For example, yyyy년 M월 becomes yyyy"년 "m"월", while the dashes of yyyy-MM-dd stay unquoted.
std::string spreadsheetDateFormat(const QString& qtFormat) {
    std::string format;
    std::string literal;
    const auto flushLiteral = [&] {
        if (literal.empty())
            return;
        // Separators stand as they are; anything else is quoted so that it cannot read as a code.
        if (literal.find_first_not_of("-/ ") == std::string::npos)
            format += literal;
        else
            format += '"' + literal + '"';
        literal.clear();
    };
    const qsizetype n = qtFormat.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = qtFormat[i];
        if (c == u'\'') { // 'quoted text', '' for a quote
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (qtFormat[j] == u'\'') {
                    // A doubled quote inside quoted text stands for one quote and does not end it:
                    // 'o''clock' yields o'clock.
                    if (j + 1 < n && qtFormat[j + 1] == u'\'') {
                        literal += '\'';
                        ++j;
                        continue;
                    }
                    break;
                }
                literal += QString(qtFormat[j]).toStdString();
            }
            if (j == i + 1)
                literal += '\''; // '' outside quotes is one quote
            // With no closing quote j stops at n, so i becomes n + 1 and the loop ends.
            i = j + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && qtFormat[i + run] == c)
            ++run;
        if (c == u'd' || c == u'M') {
            flushLiteral();
            // Month codes turn to lower case, and runs are cut to four letters: MMMMM gives mmmm.
            format += std::string(static_cast<std::size_t>(std::min<qsizetype>(run, 4)), c == u'd' ? 'd' : 'm');
        } else if (c == u'y') {
            flushLiteral();
            format += run >= 4 ? "yyyy" : "yy";
        } else {
            literal += QString(run, c).toStdString();
        }
        i += run;
    }
    // Text after the last code has no later code to flush it.
    flushLiteral();
    return format;
}

ExportResult writeListFile(const ListSnapshot& snapshot, const QString& target,
                           const std::function<void(int rowsWritten)>& progress, const std::atomic<bool>& cancel,
                           const ExportHook& reached) {
    const auto goOn = [&](ExportPoint point) {
        if (reached)
            reached(point);
        // Cancel is read after the hook returns, so a cancel set while the hook holds the writer
        // takes effect at that same point.
        return !cancel;
    };
    // The job runs this as the body of its thread, where an escaping exception would terminate the
    // program, so failures become results here.
    try {
        std::vector<xlsx::Column> columns;
        for (const ExportColumn& c : snapshot.columns)
            columns.push_back({c.title.toStdString(), c.widthPixels});
        xlsx::SheetWriter sheet(QFile::encodeName(target).toStdString(), snapshot.sheetName.toStdString(), columns,
                                sheetStyle(snapshot.dateFormat));
        const protocol::ResultSet& rows = snapshot.rows;
        const int rowCount = static_cast<int>(rows.rowCount());
        for (int r = 0; r < rowCount; ++r) {
            // Row 0 counts as a step, so a cancel set before the start is seen before any row is
            // written. With 5000 rows the checks fall at 0, 2048 and 4096.
            if (r % kProgressStep == 0) {
                if (!goOn(ExportPoint::RowStep))
                    return {ExportResult::Status::Cancelled, r, {}};
                progress(r);
            }
            for (std::size_t c = 0; c < snapshot.columns.size(); ++c) {
                const ExportColumn& column = snapshot.columns[c];
                // A column without a source is skipped but keeps its index c, so the columns after
                // it stay under their own titles.
                if (column.sourceColumn >= 0)
                    writeCell(sheet, static_cast<int>(c), column,
                              rows.value(static_cast<std::size_t>(r), static_cast<std::size_t>(column.sourceColumn)));
            }
            sheet.endRow();
        }
        // The last step rarely falls on the row count, so the full count is told separately; an
        // empty list reports 0 here.
        progress(rowCount);
        // A cancel up to the rename still leaves nothing: the member who pressed 취소 gets no file.
        if (!goOn(ExportPoint::RowsWritten) ||
            !sheet.commit([&](xlsx::CommitStep step) { return goOn(pointOf(step)); }))
            return {ExportResult::Status::Cancelled, rowCount, {}};
        return {ExportResult::Status::Written, rowCount, {}};
    } catch (const xlsx::WriteError& e) {
        qCWarning(lcExport) << "export to" << target << "failed:" << e.what();
        return {ExportResult::Status::Failed, 0, e.failure()};
    } catch (const std::exception& e) { // out of memory, and the like: still a failed export, not a crash
        qCWarning(lcExport) << "export to" << target << "failed:" << e.what();
        return {ExportResult::Status::Failed, 0, xlsx::WriteFailure::Other};
    }
}

ListExportJob::ListExportJob(ListSnapshot snapshot, QString target, QObject* parent)
    : QObject(parent)
    , m_snapshot(std::move(snapshot))
    , m_target(std::move(target)) {}

ListExportJob::~ListExportJob() {
    // Set before the join, so that the wait lasts only until the writer's next look at cancel and
    // not until the whole file is written.
    m_cancel = true;
    // False when the job was never started or its thread was already joined before finished;
    // joining then would throw.
    if (m_thread.joinable())
        m_thread.join();
}

void ListExportJob::start() {
    // Call once per job: assigning over a thread that is still joinable terminates the program.
    // The captured pointer stays valid because the destructor joins before the members go.
    m_thread = std::thread([this] {
        const ExportResult result = writeListFile(
            m_snapshot, m_target,
            [this](int rows) { QMetaObject::invokeMethod(this, [this, rows] { Q_EMIT progressed(rows); }); }, m_cancel,
            m_hook);
        QMetaObject::invokeMethod(this, [this, result] {
            // Runs on the owner's thread, since a thread cannot join itself. The worker has
            // nothing left to do but return, so the wait is short, and progress calls queued
            // earlier have been delivered by now.
            m_thread.join();
            Q_EMIT finished(result);
        });
    });
}

} // namespace faxui
