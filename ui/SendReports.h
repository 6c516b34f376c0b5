#pragma once
// The transmission report of a send as members get it: written as a PDF with a reduced picture of
// the first page of the file that was sent (while that file can still be read), then opened with
// the desktop's viewer, or saved where the member chooses. Failures are told in boxes.

#include "report/SendReport.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace faxui {

// Hands a file to the desktop's viewer (QDesktopServices::openUrl in the program); false when
// nothing took it.
using DocumentOpener = std::function<bool(const QUrl&)>;

class SendReports {
public:
    // window: the parent of the save dialog.
    SendReports(QWidget& window, DocumentOpener opener);

    // Writes the report into a folder of the program's own, which goes when the program ends, and
    // opens it.
    void open(report::SendReportData data, const QString& sentFile);
    // Asks where (proposing the report's name in `folder`) and writes the report there; the path
    // written to, or nullopt when the member cancelled or it could not be written.
    std::optional<QString> saveAs(report::SendReportData data, const QString& sentFile, const QString& folder);

    // The longest wait for the renderer of the first page.
    static constexpr std::chrono::seconds kRenderLimit{30};

private:
    // Page 1 of the file as a fax page, rendered by faxrender in a child process; null
    // when the file is gone or the renderer cannot read it. Waits in a local event loop that
    // leaves the member's input for later, under a wait cursor.
    QImage firstPageOf(const QString& file);
    QString unusedReportPath(const report::SendReportData& data) const;

    QWidget& m_window;
    DocumentOpener m_open;
    QTemporaryDir m_folder;
};

} // namespace faxui
