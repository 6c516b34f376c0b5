// The history tab of the main window: the send history, the per-day summary and the deposits of
// the member over the period of the date boxes, and the export of the shown list to a spreadsheet.
#include "data/DB_Utils.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "shell/TopLevelErrors.h"
#include "ui/ListExport.h"
#include "ui/Main_Prg.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStandardPaths>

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

} // namespace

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
    const QString proposed = QDir(m_exportFolder.isEmpty() ? defaultExportFolder() : m_exportFolder)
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
