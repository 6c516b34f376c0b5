/*
 * Turns page requests into a queue served by one child process at a time. requestPage() queues an
 * index, renderNext() starts the render, and take() answers with pageReady or pageFailed and
 * schedules the next run. m_rendering names the page in work and also marks the renderer as busy.
 */
#include "ui/RenderedPageSource.h"

#include "report/FaxPage.h"

#include <QFile>
#include <QImage>
#include <QTimer>

namespace faxui {

RenderedPageSource::RenderedPageSource(QString file, int pages, const QString& renderProgram, QObject* parent)
    : report::PageSource(parent)
    , m_file(std::move(file))
    , m_pages(pages) {
    m_render.setProgram(renderProgram);
    connect(&m_render, &document::FaxRenderProcess::finished, this, &RenderedPageSource::take);
}

QString RenderedPageSource::pngFile(int index) const {
    return m_folder.filePath(QStringLiteral("page-%1.png").arg(index + 1));
}

void RenderedPageSource::requestPage(int index) {
    m_waiting.push_back(index);
    // Never answered from inside the request: the next run starts from the event loop.
    if (m_rendering < 0 && m_waiting.size() == 1)
        QTimer::singleShot(0, this, &RenderedPageSource::renderNext);
}

void RenderedPageSource::renderNext() {
    if (m_rendering >= 0 || m_waiting.empty())
        return;
    m_rendering = m_waiting.front();
    m_waiting.pop_front();
    // m_rendering is already set, so this failure is reported for the right page and the queue
    // moves on.
    if (!m_folder.isValid()) {
        take({document::DocumentProblem::CannotWriteOutput,
              document::problemMessage(document::DocumentProblem::CannotWriteOutput),
              {},
              0});
        return;
    }
    // Indexes count from 0 but the renderer from 1: index 0 is page 1, in page-1.png.
    m_render.renderPreview(m_file, m_rendering + 1, pngFile(m_rendering));
}

void RenderedPageSource::take(const document::FaxRenderOutcome& outcome) {
    const int index = m_rendering;
    m_rendering = -1;
    // Scheduled ahead of the exits below, so a failed page does not stall those waiting.
    QTimer::singleShot(0, this, &RenderedPageSource::renderNext);
    if (outcome.problem) {
        emit pageFailed(index, outcome.message);
        return;
    }
    const QString png = pngFile(index);
    QImage page(png);
    QFile::remove(png);
    if (page.isNull()) {
        emit pageFailed(index, document::problemMessage(document::DocumentProblem::RendererCrashed));
        return;
    }
    report::setFaxResolution(page);
    emit pageReady(index, page);
}

} // namespace faxui
