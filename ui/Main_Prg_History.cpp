// The history tab of the main window: the send history, the per-day summary and the deposits of
// the member over the period of the date boxes, and the export of the shown list to a spreadsheet.
#include "data/DB_Utils.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "shell/ClientSettings.h"
#include "shell/TopLevelErrors.h"
#include "ui/Handlers.h"
#include "ui/ListExport.h"
#include "ui/Main_Prg.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTableView>
#include <cmath>
#include <limits>

namespace {

// One list of PC_List, by sheet index: its query and how OpenTable loads it.
struct ListSheet {
    remotequery::Query TDM1::*query;
    const char* table;
    const char* keys;
    const char* fields;
    const char* order;
};

const ListSheet kListSheets[] = {
    {&TDM1::SF_DBQ, "SF_DB", "SF_COUNT", "*", "SF_DATE Desc,SF_TIME Desc"},
    {&TDM1::SF_DBQ2, "SF_DB", "SF_COUNT", "SF_DATE,Count(SF_YN),sum(FAX_DANGA)", "SF_DATE Desc"},
    {&TDM1::PAYQ, "SF_PAY", "P_COUNT", "*", "P_DATE Desc,P_TIME Desc"},
};
constexpr int kSheetCount = static_cast<int>(std::size(kListSheets));

const QString kExportCaption = QStringLiteral("엑셀보내기");
const QString kNothingToExport =
    QStringLiteral("내보낼 목록이 없습니다. 기간을 정하고 [확인]을 눌러 목록을 먼저 불러오시기바랍니다.");
const QString kExportProgress = QStringLiteral("엑셀 파일을 만들고 있습니다...");
const QString kExportCancel = QStringLiteral("취소");
const QString kSpreadsheetFilter = QStringLiteral("Excel 통합 문서 (*.xlsx)");
const QString kSpreadsheetSuffix = QStringLiteral(".xlsx");

// The pieces of the filter, joined with nothing between them: several have no leading blank, so
// the text carries none between a closing quote and the following "and".
QString whereText(int sheet, const QString& lower, const QString& upper, const QString& member) {
    switch (sheet) {
    case 0:
        return QStringLiteral("SF_GUBUN = ") + QuotedSql(QStringLiteral("FAX")) + QStringLiteral(" and SF_YN <> ") +
               QuotedSql(QStringLiteral("대기")) + QStringLiteral(" and SF_DATE > ") + lower +
               QStringLiteral("and SF_DATE < ") + upper + QStringLiteral(" And G_ID=") + member;
    case 1:
        return QStringLiteral("SF_GUBUN = ") + QuotedSql(QStringLiteral("FAX")) + QStringLiteral(" and SF_YN = ") +
               QuotedSql(QStringLiteral("전송")) + QStringLiteral("and SF_DATE > ") + lower +
               QStringLiteral("and SF_DATE < ") + upper + QStringLiteral(" And G_ID=") + member +
               QStringLiteral(" group By SF_DATE");
    default:
        return QStringLiteral("P_DATE > ") + lower + QStringLiteral("and P_DATE < ") + upper +
               QStringLiteral(" And G_ID=") + member;
    }
}

QString failureAdvice(xlsx::WriteFailure failure) {
    switch (failure) {
    case xlsx::WriteFailure::FolderMissing:
        return QStringLiteral("저장할 폴더가 없습니다. 다른 폴더를 골라 다시 저장하시기바랍니다.");
    case xlsx::WriteFailure::NotPermitted:
        return QStringLiteral("이 폴더나 파일에 쓸 권한이 없습니다. 다른 폴더를 골라 다시 저장하시기바랍니다.");
    case xlsx::WriteFailure::DiskFull:
        return QStringLiteral("디스크 공간이 부족합니다. 공간을 비우거나 다른 디스크에 다시 저장하시기바랍니다.");
    case xlsx::WriteFailure::Other:
        break;
    }
    return QStringLiteral("파일을 쓰는 중에 문제가 생겼습니다. 다른 이름이나 폴더로 다시 저장하시기바랍니다.");
}

// The member's documents folder, or the home folder where there is none.
QString defaultExportFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

const QString kReportCaption = QStringLiteral("전송보고서");
const QString kNoSendChosen =
    QStringLiteral("보고서를 볼 전송내역을 목록에서 먼저 고르시기바랍니다. 목록이 비어 있으면 기간을 정하고 "
                   "[확인]을 누르시기바랍니다.");

// One cell of a send row, by field name; a field the result lacks is null.
protocol::Value cellOf(const protocol::ResultSet& rows, int row, std::string_view field) {
    const std::optional<std::size_t> column = rows.columnIndex(field);
    return column ? rows.value(static_cast<std::size_t>(row), *column) : protocol::Value{};
}

QString textOf(const protocol::Value& cell) {
    const auto* text = std::get_if<std::string_view>(&cell);
    return text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString();
}

double numberOf(const protocol::Value& cell) {
    if (const auto* whole = std::get_if<std::int64_t>(&cell))
        return static_cast<double>(*whole);
    const auto* number = std::get_if<double>(&cell);
    return number ? *number : 0;
}

QDateTime sentAtOf(const protocol::Value& date, const protocol::Value& time) {
    const auto* day = std::get_if<protocol::Date>(&date);
    const auto* clock = std::get_if<protocol::TimeOfDay>(&time);
    return QDateTime(day ? QDate(day->year, day->month, day->day) : QDate(),
                     clock ? QTime::fromMSecsSinceStartOfDay(static_cast<int>(clock->msecs)) : QTime(0, 0));
}

// A send row holds its charge, not its pages: the pages are the charge over the member's price per
// page, when that price is a whole number (a price with a fraction is charged rounded) and divides
// the charge evenly into at least one page; otherwise 0, not known.
int pagesOf(double charge, std::optional<double> unitPrice) {
    if (!unitPrice || *unitPrice < 1 || std::floor(*unitPrice) != *unitPrice || std::floor(charge) != charge)
        return 0;
    const double pages = charge / *unitPrice;
    return pages >= 1 && std::floor(pages) == pages && pages <= std::numeric_limits<int>::max()
               ? static_cast<int>(pages)
               : 0;
}

} // namespace

struct TMain_Form::ChosenSend {
    report::SendReportData report;
    QString file; // SF_MEMO: the file that was sent
};

void TMain_Form::Ok_ButtonClick() {
    const int sheet = m_ui->PC_List->currentIndex();
    if (sheet < 0 || sheet >= kSheetCount)
        return;
    const ListSheet& list = kListSheets[sheet];
    remotequery::Query& query = m_context.dm1.*list.query;

    lookUpBalance();
    remotequery::Query& member = m_context.dm1.GoQ;
    // A failed lookup left the query closed: no member, and OpenTable has said why.
    const bool memberFound = member.isOpen() && member.recordCount() > 0;
    member.close();
    if (!memberFound) {
        query.close();
        m_loadedPeriods[static_cast<std::size_t>(sheet)].reset();
        return;
    }

    // Date parts only: whatever time of day a box holds does not count.
    const QDate first = m_ui->DateEdit1->date();
    const QDate last = m_ui->DateEdit2->date();
    const QString& dateFormat = m_context.settings.shortDateFormat;
    const QString where = whereText(sheet, QuotedSql(first.addDays(-1).toString(dateFormat)),
                                    QuotedSql(last.addDays(1).toString(dateFormat)), QuotedSql(m_ui->eID->text()));
    OpenTable(query, QString::fromUtf8(list.table), QString::fromUtf8(list.keys), QString::fromUtf8(list.fields), where,
              QString::fromUtf8(list.order), 0);
    m_loadedPeriods[static_cast<std::size_t>(sheet)] = LoadedPeriod{first, last};
}

void TMain_Form::AdvGlowButton4Click() {
    // The progress dialog keeps a member from starting a second export while one runs.
    if (m_runningExport)
        return;
    const int sheet = m_ui->PC_List->currentIndex();
    if (sheet < 0 || sheet >= kSheetCount)
        return;
    const remotequery::Query& query = m_context.dm1.*kListSheets[sheet].query;
    if (!query.isOpen()) {
        platform::infoBox(kExportCaption, kNothingToExport);
        return;
    }

    const QString title = m_ui->PC_List->tabText(sheet);
    const LoadedPeriod period = m_loadedPeriods[static_cast<std::size_t>(sheet)].value_or(
        LoadedPeriod{m_ui->DateEdit1->date(), m_ui->DateEdit2->date()});
    // The name carries ISO dates whatever the short-date setting: a '/' could not stand in a name.
    const QString proposed = QDir(saveFolder())
                                 .filePath(title + u'_' + period.first.toString(Qt::ISODate) + u'_' +
                                           period.last.toString(Qt::ISODate) + kSpreadsheetSuffix);
    const std::optional<QString> chosen = platform::dialogs().saveFileName(this, proposed, kSpreadsheetFilter);
    if (!chosen || chosen->isEmpty())
        return;
    QString target = *chosen;
    if (!target.endsWith(kSpreadsheetSuffix, Qt::CaseInsensitive))
        target += kSpreadsheetSuffix;
    m_exportFolder = QFileInfo(target).absolutePath();

    const QTableView* grids[] = {m_ui->RzDBGrid4, m_ui->RzDBGrid2, m_ui->RzDBGrid3};
    const QTableView& grid = *grids[sheet];
    auto* job = new faxui::ListExportJob(
        faxui::snapshotOf(grid, gridColumns(grid), query, title, m_context.settings.shortDateFormat), target, this);

    // The bar is driven directly: QProgressDialog::setValue would run the event loop from inside
    // the progress signal.
    auto* progress = new QProgressDialog(this);
    auto* bar = new QProgressBar(progress);
    progress->setBar(bar);
    progress->setWindowTitle(kExportCaption);
    progress->setLabelText(kExportProgress);
    progress->setCancelButtonText(kExportCancel);
    progress->setRange(0, std::max(job->rowCount(), 1));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(300); // a short export ends before the dialog would show
    progress->setValue(0);             // starts the dialog's clock; it shows itself when the time is up
    connect(job, &faxui::ListExportJob::progressed, bar, &QProgressBar::setValue);
    connect(progress, &QProgressDialog::canceled, job, &faxui::ListExportJob::cancel);
    connect(job, &faxui::ListExportJob::finished, this, [this, job, progress, target](const faxui::ExportResult& r) {
        progress->reset(); // hides it and stops its show timer
        progress->deleteLater();
        job->deleteLater();
        m_runningExport = nullptr;
        shell::runHandler([&] { reportExport(r, target); });
    });
    m_runningExport = job;
    // The thread starts when the event loop next turns: whoever holds runningExport() meanwhile
    // (a test's hook) sees the job before any row is written.
    QMetaObject::invokeMethod(job, &faxui::ListExportJob::start, Qt::QueuedConnection);
}

void TMain_Form::reportExport(const faxui::ExportResult& result, const QString& target) {
    const QString shownPath = QDir::toNativeSeparators(target);
    switch (result.status) {
    case faxui::ExportResult::Status::Written:
        platform::infoBox(kExportCaption,
                          QStringLiteral("%1건을 엑셀 파일로 저장했습니다.\n%2").arg(result.rows).arg(shownPath));
        return;
    case faxui::ExportResult::Status::Cancelled:
        return; // the member pressed cancel; nothing was written
    case faxui::ExportResult::Status::Failed:
        platform::infoBox(
            kExportCaption,
            QStringLiteral("엑셀 파일을 저장하지 못했습니다.\n%1\n\n%2").arg(shownPath, failureAdvice(result.failure)));
        return;
    }
}

std::optional<TMain_Form::ChosenSend> TMain_Form::chosenSend() {
    const remotequery::Query& sends = m_context.dm1.SF_DBQ;
    const QModelIndex current = m_ui->RzDBGrid4->currentIndex();
    if (m_ui->PC_List->currentIndex() != 0 || !sends.isOpen() || !current.isValid()) {
        platform::infoBox(kReportCaption, kNoSendChosen);
        return std::nullopt;
    }
    const protocol::ResultSet& rows = sends.resultSet();
    const int row = current.row();
    ChosenSend chosen;
    report::SendReportData& sent = chosen.report;
    sent.serviceName = shell::applicationTitle();
    sent.companyName = m_context.settings.companyName;
    sent.memberId = textOf(cellOf(rows, row, "G_ID"));
    sent.recipient = textOf(cellOf(rows, row, "SF_YOU_HDP"));
    sent.sentAt = sentAtOf(cellOf(rows, row, "SF_DATE"), cellOf(rows, row, "SF_TIME"));
    sent.dateFormat = m_context.settings.shortDateFormat;
    sent.charge = numberOf(cellOf(rows, row, "FAX_DANGA"));
    sent.result = textOf(cellOf(rows, row, "SF_YN"));
    chosen.file = textOf(cellOf(rows, row, "SF_MEMO"));

    // The price is the member's as it is now, looked up with the login of the window; the row of
    // another member than the one logged in tells no pages.
    lookUpMember(QStringLiteral("*"));
    remotequery::Query& member = m_context.dm1.GoQ;
    std::optional<double> unitPrice;
    if (member.isOpen() && member.recordCount() > 0 &&
        member.fieldByName(QStringLiteral("G_ID")).asText() == sent.memberId)
        unitPrice = member.fieldByName(QStringLiteral("G_FAX_DANGA")).asFloat();
    member.close();
    sent.pages = pagesOf(sent.charge, unitPrice);
    return chosen;
}

QString TMain_Form::saveFolder() const {
    return m_exportFolder.isEmpty() ? defaultExportFolder() : m_exportFolder;
}

void TMain_Form::btReportClick() {
    if (const std::optional<ChosenSend> send = chosenSend())
        m_sendReports->open(send->report, send->file);
}

void TMain_Form::saveReportClick() {
    const std::optional<ChosenSend> send = chosenSend();
    if (!send)
        return;
    if (const std::optional<QString> saved = m_sendReports->saveAs(send->report, send->file, saveFolder()))
        m_exportFolder = QFileInfo(*saved).absolutePath();
}

void TMain_Form::RzDBGrid4ContextPopup(const QPoint& position) {
    QTableView& grid = *m_ui->RzDBGrid4;
    const QModelIndex row = grid.indexAt(position);
    if (!row.isValid())
        return;
    // The report is of the row under the pointer, whatever row was chosen before.
    grid.setCurrentIndex(row);
    auto* menu = new QMenu(&grid);
    menu->setObjectName(QStringLiteral("RzDBGrid4Menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    faxui::connectHandler(menu->addAction(QStringLiteral("전송 보고서 보기")), &QAction::triggered, this,
                          &TMain_Form::btReportClick);
    faxui::connectHandler(menu->addAction(QStringLiteral("전송 보고서 저장...")), &QAction::triggered, this,
                          &TMain_Form::saveReportClick);
    menu->popup(grid.viewport()->mapToGlobal(position));
}
