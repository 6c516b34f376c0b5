/*
 * Runs the renderer's inspection of one document and keeps the latest answer with the path and
 * modification time it belongs to. inspect() answers later through the inspected signal, while
 * inspectNow() waits for that same signal in a local event loop. Both go through start(), which
 * drops the old answer, and take(), which stores the new one.
 */
#include "ui/SendDocument.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace faxui {

namespace {

// A missing file gives an invalid time, and invalid times compare equal, so its answer stays up to
// date until a file appears at the path.
QDateTime modificationTime(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() ? file.lastModified() : QDateTime();
}

QString kindText(const QString& kind) {
    if (kind == QLatin1String("pdf"))
        return QStringLiteral("PDF 문서");
    if (kind == QLatin1String("tiff"))
        return QStringLiteral("TIFF 문서");
    if (kind == QLatin1String("jpeg"))
        return QStringLiteral("그림(JPG)");
    // Other kinds show their own name in capitals: "gif" becomes 그림(GIF).
    return QStringLiteral("그림(%1)").arg(kind.toUpper());
}

// A second and a half beyond the runner's own limit: the runner answers first, this only bounds
// the wait should it not.
constexpr std::chrono::milliseconds kWaitBeyondLimit(1500);

} // namespace

QString documentSummary(const DocumentInspection& inspection) {
    if (inspection.problem)
        return inspection.message;
    // Only the first kind is named, even when the inspection lists several.
    const QString kind = inspection.kinds.isEmpty() ? QString() : kindText(inspection.kinds.first());
    return QStringLiteral("%1, %2페이지").arg(kind).arg(inspection.pages);
}

SendDocument::SendDocument(QObject* parent)
    : QObject(parent)
    , m_renderProgram(document::defaultFaxRenderProgram())
    , m_timeLimit(std::chrono::minutes(5)) {
    m_render.setTimeLimit(m_timeLimit);
    connect(&m_render, &document::FaxRenderProcess::finished, this, &SendDocument::take);
}

void SendDocument::setRenderProgram(const QString& program) {
    m_renderProgram = program;
    m_render.setProgram(program);
    m_current.reset(); // a different renderer may judge differently
}

void SendDocument::setTimeLimit(std::chrono::milliseconds limit) {
    m_timeLimit = limit;
    m_render.setTimeLimit(limit);
}

bool SendDocument::isUpToDate(const QString& path) const {
    return m_current && m_current->path == path && m_current->modified == modificationTime(path);
}

void SendDocument::inspect(const QString& path) {
    if (path.isEmpty()) {
        // A look still going runs out; take() drops its answer.
        m_path.clear();
        m_current.reset();
        emit cleared();
        return;
    }
    if (m_render.isRunning() && path == m_path && m_pathModified == modificationTime(path))
        return; // that look is still going
    if (isUpToDate(path) && !m_render.isRunning()) {
        m_path = path;
        // The answer is captured by copy, since a start() before the timer fires resets m_current.
        // The path check drops it if another document was asked for meanwhile.
        QTimer::singleShot(0, this, [this, answer = *m_current] {
            if (answer.path == m_path)
                emit inspected(answer);
        });
        return;
    }
    start(path);
}

void SendDocument::start(const QString& path) {
    m_path = path;
    // Read before the renderer starts: a file changed during the look no longer matches the stored
    // time and is looked at again.
    m_pathModified = modificationTime(path);
    m_current.reset();
    emit inspecting(path);
    m_render.inspect({path});
}

DocumentInspection SendDocument::inspectNow(const QString& path) {
    if (isUpToDate(path) && !m_render.isRunning())
        return *m_current;
    QEventLoop wait;
    std::optional<DocumentInspection> answer;
    const QMetaObject::Connection done =
        connect(this, &SendDocument::inspected, &wait, [&](const DocumentInspection& inspection) {
            answer = inspection;
            wait.quit();
        });
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &wait, &QEventLoop::quit);
    start(path); // the answer may come inside, when faxrender cannot be started
    if (!answer) {
        // With the default limit of 5 minutes this bound is 301.5 seconds.
        bound.start(m_timeLimit + kWaitBeyondLimit);
        wait.exec();
    }
    // The lambda refers to locals of this call, so it must not outlive the wait.
    disconnect(done);
    if (answer)
        return *answer;
    // The runner did not answer within its own limit: count it as the runner's time-out.
    DocumentInspection late{path,
                            m_pathModified,
                            {},
                            0,
                            document::DocumentProblem::RendererTimedOut,
                            document::problemMessage(document::DocumentProblem::RendererTimedOut)};
    // Not stored in m_current, so a later call looks again instead of repeating this time-out.
    return late;
}

void SendDocument::take(const document::FaxRenderOutcome& outcome) {
    if (m_path.isEmpty())
        return;
    DocumentInspection inspection{m_path,        m_pathModified,  outcome.kinds,
                                  outcome.pages, outcome.problem, outcome.message};
    // Stored before the signal, so a receiver that calls current() finds this answer.
    m_current = inspection;
    emit inspected(inspection);
}

} // namespace faxui
