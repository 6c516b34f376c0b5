#pragma once
// Runs the faxrender program (FaxRenderCommand.h) as a child process without blocking the event
// loop: a document that crashes or hangs the renderer costs the caller a Korean message, never its
// window. The child is stopped when it runs past the time limit or when this object goes.

#include "document/DocumentProblem.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

namespace document {

// faxrender in the folder of the running program (QCoreApplication::applicationDirPath()).
QString defaultFaxRenderProgram();

struct FaxRenderOutcome {
    std::optional<DocumentProblem> problem; // empty: the command did what it was asked
    QString message;                        // problemMessage(*problem), or empty
    QStringList kinds;                      // info: the kind of each file ("pdf", "jpeg", ...)
    int pages = 0;                          // info and fax: the pages of all files together
};

class FaxRenderProcess : public QObject {
    Q_OBJECT
public:
    explicit FaxRenderProcess(QObject* parent = nullptr);
    ~FaxRenderProcess() override;

    void setProgram(const QString& program);            // default: defaultFaxRenderProgram()
    void setTimeLimit(std::chrono::milliseconds limit); // default: 5 minutes
    bool isRunning() const;

    // Each starts one run; a run still going is stopped first (and reports nothing more).
    void inspect(const QStringList& files);
    void renderFax(const QStringList& files, const QString& tiffFile);
    void renderPreview(const QString& file, int page, const QString& pngFile);

signals:
    // fax only: after each page; pages is the total.
    void pageRendered(int page, int pages);
    // Once per run.
    void finished(const document::FaxRenderOutcome& outcome);

private:
    void start(const QStringList& arguments);
    void stop();
    void readAnswers();
    void childEnded(int exitCode, QProcess::ExitStatus status);
    void failToStart(QProcess::ProcessError error);
    void report(FaxRenderOutcome outcome);
    void reportProblem(DocumentProblem problem);

    QString m_program;
    std::chrono::milliseconds m_timeLimit;
    QProcess* m_child = nullptr;
    QTimer m_deadline;
    FaxRenderOutcome m_answer;
    bool m_done = false;
    std::optional<DocumentProblem> m_refusal;
};

} // namespace document

Q_DECLARE_METATYPE(document::FaxRenderOutcome)
