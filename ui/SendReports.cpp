#include "ui/SendReports.h"

#include "document/FaxRenderProcess.h"
#include "platform/dialogs/Dialogs.h"

#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>

namespace faxui {

namespace {

const QString kCaption = QStringLiteral("전송보고서");
const QString kPdfFilter = QStringLiteral("PDF 문서 (*.pdf)");
const QString kPdfSuffix = QStringLiteral(".pdf");

// The wait cursor while the first page is rendered; restored however the wait ends.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The name a report is proposed and opened under: the day and time of the send.
QString reportFileName(const report::SendReportData& data, const QString& extra = QString()) {
    return QStringLiteral("전송보고서_") + data.sentAt.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + extra +
           kPdfSuffix;
}

void tellNotWritten(const QString& path, const QString& failure) {
    platform::infoBox(
        kCaption,
        QStringLiteral("전송 보고서를 만들지 못했습니다.\n%1\n\n%2").arg(QDir::toNativeSeparators(path), failure));
}

} // namespace

SendReports::SendReports(QWidget& window, DocumentOpener opener)
    : m_window(window)
    , m_open(std::move(opener)) {}

QImage SendReports::firstPageOf(const QString& file) {
    if (file.isEmpty() || !QFileInfo(file).isFile() || !m_folder.isValid())
        return {};
    const QString png = m_folder.filePath(QStringLiteral("first-page.png"));
    const WaitCursor waiting;
    document::FaxRenderProcess renderer;
    renderer.setTimeLimit(kRenderLimit);
    QEventLoop loop;
    bool rendered = false;
    bool done = false;
    QObject::connect(&renderer, &document::FaxRenderProcess::finished, &loop,
                     [&](const document::FaxRenderOutcome& outcome) {
                         rendered = !outcome.problem;
                         done = true;
                         loop.quit();
                     });
    renderer.renderPreview(file, 1, png);
    // Input waits until the page is there: a second click meanwhile would start a second report
    // inside this one. The renderer's time limit ends the wait.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!rendered)
        return {};
    // The renderer's PNG carries the fax resolution, which gives the page its shape in the report.
    const QImage page = QImageReader(png).read();
    QFile::remove(png);
    return page;
}

QString SendReports::unusedReportPath(const report::SendReportData& data) const {
    const QDir folder(m_folder.path());
    QString path = folder.filePath(reportFileName(data));
    // A report still open in a viewer is not written over.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(reportFileName(data, QStringLiteral("(%1)").arg(n)));
    return path;
}

void SendReports::open(report::SendReportData data, const QString& sentFile) {
    data.firstPage = firstPageOf(sentFile);
    const QString path = unusedReportPath(data);
    if (!m_folder.isValid()) {
        tellNotWritten(path, m_folder.errorString());
        return;
    }
    const report::SendReportOutcome outcome = report::writeSendReport(data, path);
    if (!outcome.written) {
        tellNotWritten(path, outcome.failure);
        return;
    }
    if (!m_open(QUrl::fromLocalFile(path)))
        platform::infoBox(kCaption, QStringLiteral("전송 보고서를 열 프로그램이 없습니다. PDF를 보는 프로그램을 "
                                                   "설치하거나 [전송 보고서 저장...]으로 저장해서 "
                                                   "보시기바랍니다.\n%1")
                                        .arg(QDir::toNativeSeparators(path)));
}

std::optional<QString> SendReports::saveAs(report::SendReportData data, const QString& sentFile,
                                           const QString& folder) {
    const std::optional<QString> chosen =
        platform::dialogs().saveFileName(&m_window, QDir(folder).filePath(reportFileName(data)), kPdfFilter);
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    QString target = *chosen;
    if (!target.endsWith(kPdfSuffix, Qt::CaseInsensitive))
        target += kPdfSuffix;
    data.firstPage = firstPageOf(sentFile);
    const report::SendReportOutcome outcome = report::writeSendReport(data, target);
    if (!outcome.written) {
        tellNotWritten(target, outcome.failure);
        return std::nullopt;
    }
    platform::infoBox(kCaption,
                      QStringLiteral("전송 보고서를 저장했습니다.\n%1").arg(QDir::toNativeSeparators(target)));
    return target;
}

} // namespace faxui
