// The send tab's document and print jobs: what the attached file is, its preview, and the jobs the
// fax queue spooled for the member.
#include "platform/dialogs/Dialogs.h"
#include "ui/Handlers.h"
#include "ui/Main_Prg.h"
#include "ui/PagePreviewDialog.h"
#include "ui/PrintJobList.h"
#include "ui/RenderedPageSource.h"
#include "ui/SendDocument.h"

#include <QStyle>

namespace {

const QString kPreviewCaption = QStringLiteral("미리보기");
const QString kNothingToPreview = QStringLiteral("미리 볼 첨부파일을 먼저 지정하시기바랍니다.");
const QString kInspecting = QStringLiteral("문서를 살펴보는 중입니다...");
const QString kPrintJobCaption = QStringLiteral("인쇄 작업");
const QString kPrintFolderCaption = QStringLiteral("팩스 인쇄 폴더");

// How long typing has to pause before the typed path is looked at.
constexpr std::chrono::milliseconds kTypingPause(400);

} // namespace

void TMain_Form::setUpSendDocument() {
    m_sendDocument = new faxui::SendDocument(this);
    connect(m_sendDocument, &faxui::SendDocument::inspecting, this, &TMain_Form::showInspecting);
    connect(m_sendDocument, &faxui::SendDocument::inspected, this, &TMain_Form::showInspection);
    connect(m_sendDocument, &faxui::SendDocument::cleared, this, [this] { showDocumentText(QString(), ""); });
    m_inspectTyped.setSingleShot(true);
    m_inspectTyped.setInterval(kTypingPause);
    connect(&m_inspectTyped, &QTimer::timeout, this, [this] { m_sendDocument->inspect(m_ui->eFile->text()); });
    connect(m_ui->eFile, &QLineEdit::textChanged, this, [this] { m_inspectTyped.start(); });
    faxui::connectHandler(m_ui->btPreview, &QPushButton::clicked, this, &TMain_Form::btPreviewClick);
    // Until a spool folder is watched there are no jobs to list.
    m_ui->cbPrintJobs->setPlaceholderText(QStringLiteral("대기 중인 인쇄 작업 없음"));
    m_ui->cbPrintJobs->setEnabled(false);
    m_ui->btRemoveJob->setEnabled(false);
}

void TMain_Form::loadAttachment(const QString& path) {
    m_ui->eFile->setText(path);
    m_inspectTyped.stop();
    m_sendDocument->inspect(path);
}

void TMain_Form::openDocument(const QString& path) {
    m_ui->PC->setCurrentWidget(m_ui->tb_sp);
    loadAttachment(path);
    m_ui->eFax->setFocus();
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TMain_Form::openFileOfCommandLine() {
    if (const std::optional<QString> file = m_context.commandLine.fileToOpen())
        openDocument(*file);
}

void TMain_Form::showDocumentText(const QString& text, const char* state) {
    QLabel& label = *m_ui->lbDocument;
    label.setText(text);
    label.setToolTip(text);
    label.setProperty("state", QString::fromLatin1(state));
    label.style()->unpolish(&label);
    label.style()->polish(&label);
}

void TMain_Form::showInspecting() {
    showDocumentText(kInspecting, "busy");
}

void TMain_Form::showInspection(const faxui::DocumentInspection& inspection) {
    showDocumentText(faxui::documentSummary(inspection), inspection.loadable() ? "" : "refused");
}

void TMain_Form::btPreviewClick() {
    const QString path = m_ui->eFile->text();
    if (path.isEmpty()) {
        platform::infoBox(kPreviewCaption, kNothingToPreview);
        return;
    }
    const faxui::DocumentInspection inspection = m_sendDocument->inspectNow(path);
    if (!inspection.loadable()) {
        platform::infoBox(kPreviewCaption, faxui::documentSummary(inspection));
        return;
    }
    faxui::RenderedPageSource pages(path, inspection.pages, m_sendDocument->renderProgram());
    faxui::PagePreviewDialog preview(pages, this);
    preview.exec();
}

void TMain_Form::watchPrintJobs(const QString& folder, std::chrono::milliseconds rescanEvery) {
    delete m_printJobs;
    m_printJobs = new faxui::PrintJobList(folder, *m_ui->cbPrintJobs, *m_ui->btRemoveJob, this, rescanEvery);
    connect(m_printJobs, &faxui::PrintJobList::jobOpened, this, &TMain_Form::openPrintJob);
    connect(m_printJobs, &faxui::PrintJobList::jobRemoved, this, &TMain_Form::forgetRemovedPrintJob);
    connect(m_printJobs, &faxui::PrintJobList::removeFailed, this,
            [](const QString& message) { platform::infoBox(kPrintJobCaption, message); });
    // Said once each time the folder becomes unsafe, not at every look.
    connect(m_printJobs, &faxui::PrintJobList::folderRefused, this,
            [](const QString& message) { platform::infoBox(kPrintFolderCaption, message); });
    m_printJobs->start();
}

void TMain_Form::openPrintJob(const printer::SpoolJob& job) {
    // A job without a number empties the box: the number left there belongs to another fax.
    m_ui->eFax->setText(job.number);
    openDocument(job.pdfPath);
}

void TMain_Form::forgetRemovedPrintJob(const printer::SpoolJob& job) {
    if (m_ui->eFile->text() == job.pdfPath)
        m_ui->eFile->clear();
}

void TMain_Form::sendSucceededFor(const QString& file) {
    if (m_printJobs && m_printJobs->removeJobOfPdf(file))
        return;
    // A job no list holds: a command-line send of a spooled PDF, or one typed into eFile. Only a
    // complete job of the member's own folder goes; any other file is left alone.
    const QString folder = m_printJobs ? m_printJobs->folder()
                                       : printer::SpoolWatcher::folderOfCurrentUser(m_context.settings.printSpoolRoot);
    printer::SpoolWatcher::removeJobOfPdf(folder, file);
}
