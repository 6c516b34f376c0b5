/*
 * Drives one child process at a time and turns its output lines and its exit into a single
 * finished signal. The public calls build an argument list for start(), which clears the state of
 * the previous run; readAnswers() then gathers lines into m_answer, m_done and m_refusal until
 * childEnded() weighs them against the exit code. A timeout or a failed start takes a shorter way
 * through reportProblem(). These ways all meet in report(), which detaches the child before it
 * emits.
 */
#include "document/FaxRenderProcess.h"

#include "document/FaxRenderCommand.h"

#include <QCoreApplication>
#include <QDir>

namespace document {

QString defaultFaxRenderProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("faxrender"));
}

FaxRenderProcess::FaxRenderProcess(QObject* parent)
    : QObject(parent)
    , m_program(defaultFaxRenderProgram())
    , m_timeLimit(std::chrono::minutes(5)) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { reportProblem(DocumentProblem::RendererTimedOut); });
}

// The child (a QObject child of this) is killed and reaped by its own destructor.
FaxRenderProcess::~FaxRenderProcess() = default;

void FaxRenderProcess::setProgram(const QString& program) {
    m_program = program;
}

// Read when a run starts, so a run already going keeps its old limit.
void FaxRenderProcess::setTimeLimit(std::chrono::milliseconds limit) {
    m_timeLimit = limit;
}

bool FaxRenderProcess::isRunning() const {
    return m_child != nullptr;
}

void FaxRenderProcess::inspect(const QStringList& files) {
    start(QStringList{QStringLiteral("info")} + files);
}

void FaxRenderProcess::renderFax(const QStringList& files, const QString& tiffFile) {
    start(QStringList{QStringLiteral("fax")} + files + QStringList{tiffFile});
}

void FaxRenderProcess::renderPreview(const QString& file, int page, const QString& pngFile) {
    start({QStringLiteral("page"), file, QString::number(page), pngFile});
}

// The signals are connected and the deadline is running before the child starts, because a failed
// start may be reported from within QProcess::start(). stop() then finds the timer and halts it; a
// timer started afterwards would later report a timeout for a run already over.
void FaxRenderProcess::start(const QStringList& arguments) {
    stop();
    m_answer = {};
    m_done = false;
    m_refusal.reset();
    m_child = new QProcess(this);
    m_child->setProgram(m_program);
    m_child->setArguments(arguments);
    m_child->setStandardInputFile(QProcess::nullDevice());
    // The child's line for people goes where ours go.
    m_child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_child, &QProcess::readyReadStandardOutput, this, &FaxRenderProcess::readAnswers);
    connect(m_child, &QProcess::finished, this, &FaxRenderProcess::childEnded);
    connect(m_child, &QProcess::errorOccurred, this, &FaxRenderProcess::failToStart);
    m_deadline.start(m_timeLimit);
    m_child->start();
}

// Detaches the child before anything is reported, so that a caller may start the next run from
// its slot; a child still running is killed.
void FaxRenderProcess::stop() {
    m_deadline.stop();
    if (m_child) {
        // Disconnected before the kill, or waitForFinished() would deliver childEnded() for a run
        // that is being dropped.
        m_child->disconnect(this);
        if (m_child->state() != QProcess::NotRunning) {
            m_child->kill();
            m_child->waitForFinished(1000); // reaped at once after SIGKILL
        }
        // stop() can be running inside a slot called by this very child, so the object must
        // outlive the call.
        m_child->deleteLater();
        m_child = nullptr;
    }
}

// Takes whole lines only; the rest of a line waits for the next output. m_child is looked at
// afresh each round because a pageRendered slot may stop this run or start another.
void FaxRenderProcess::readAnswers() {
    while (m_child && m_child->canReadLine()) {
        const QString line = QString::fromLatin1(m_child->readLine()).trimmed();
        const QString word = line.section(u' ', 0, 0);
        const QString value = line.section(u' ', 1);
        if (word == QLatin1String("kind")) {
            m_answer.kinds.append(value);
        } else if (word == QLatin1String("pages")) {
            // info sends one count per file, so 3 and 5 add up to 8; fax sends the total once.
            m_answer.pages += value.toInt();
        } else if (word == QLatin1String("page")) {
            emit pageRendered(value.toInt(), m_answer.pages);
        } else if (word == QLatin1String("done")) {
            m_done = true;
        } else if (word == QLatin1String("refused")) {
            m_refusal = problemFromName(value.toStdString());
        }
    }
}

// Reads what is still buffered first, as the last lines may arrive together with the exit. Success
// needs a normal exit, code 0 and "done"; a refusal needs its own code and a problem name.
// Everything else, the usage code 64 included, is reported as RendererCrashed.
void FaxRenderProcess::childEnded(int exitCode, QProcess::ExitStatus status) {
    readAnswers();
    if (status == QProcess::NormalExit && exitCode == 0 && m_done) {
        report(m_answer);
    } else if (status == QProcess::NormalExit && exitCode == faxRenderRefused && m_refusal) {
        reportProblem(*m_refusal);
    } else {
        reportProblem(DocumentProblem::RendererCrashed);
    }
}

// Only a failed start is handled here, since QProcess sends no finished signal for it; after a
// crash childEnded() still reports.
void FaxRenderProcess::failToStart(QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
        reportProblem(DocumentProblem::RendererMissing);
    }
}

void FaxRenderProcess::reportProblem(DocumentProblem problem) {
    FaxRenderOutcome outcome;
    outcome.problem = problem;
    outcome.message = problemMessage(problem);
    report(std::move(outcome));
}

// The outcome is a copy, so a slot that starts the next run, and thereby clears m_answer, does not
// change what is being delivered.
void FaxRenderProcess::report(FaxRenderOutcome outcome) {
    stop();
    emit finished(outcome);
}

} // namespace document
