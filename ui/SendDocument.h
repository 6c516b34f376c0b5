#pragma once
// The document on the send tab: what the file in eFile is (its kind and pages) or why it cannot be
// faxed. faxrender looks at it in a child process, so the window goes on while it does; the answer
// is kept for the path and the file's modification time, and asked again when either changes.

#include "document/DocumentProblem.h"
#include "document/FaxRenderProcess.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace faxui {

struct DocumentInspection {
    QString path;
    QDateTime modified; // of the file when it was looked at; invalid when there was none
    QStringList kinds;  // "pdf", "tiff", "bmp", "jpeg", "gif"
    int pages = 0;
    std::optional<document::DocumentProblem> problem;
    QString message; // the problem's Korean message, or empty

    bool loadable() const { return !problem && pages > 0; }
};

// One line for the member: "PDF 문서, 3페이지", or the problem's message.
QString documentSummary(const DocumentInspection& inspection);

class SendDocument : public QObject {
    Q_OBJECT
public:
    explicit SendDocument(QObject* parent = nullptr);

    void setRenderProgram(const QString& program); // default: faxrender beside the program
    QString renderProgram() const { return m_renderProgram; }
    void setTimeLimit(std::chrono::milliseconds limit); // of one look; default: the runner's
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }

    // Looks at the file in the background; `inspected` follows, unless a later look replaces this
    // one. An up-to-date answer is given again at once (still through the event loop); an empty
    // path forgets the document.
    void inspect(const QString& path);
    // Looks at the file and waits for the answer in a local event loop, at most the time limit
    // (the runner stops faxrender there and answers RendererTimedOut). An up-to-date answer comes
    // back without running faxrender. For the send handler and command-line sending.
    DocumentInspection inspectNow(const QString& path);

    // The path asked for last (empty: none).
    QString path() const { return m_path; }
    bool isInspecting() const { return m_render.isRunning(); }
    // The answer for the path asked for last, once it has come.
    const std::optional<DocumentInspection>& current() const { return m_current; }

signals:
    void inspecting(const QString& path);
    void inspected(const faxui::DocumentInspection& inspection);
    void cleared();

private:
    bool isUpToDate(const QString& path) const;
    void start(const QString& path);
    void take(const document::FaxRenderOutcome& outcome);

    document::FaxRenderProcess m_render;
    QString m_renderProgram;
    std::chrono::milliseconds m_timeLimit;
    QString m_path;
    QDateTime m_pathModified; // of the file being looked at
    std::optional<DocumentInspection> m_current;
};

} // namespace faxui

Q_DECLARE_METATYPE(faxui::DocumentInspection)
