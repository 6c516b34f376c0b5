/*
 * Serves pages from a vector, posting each answer through a zero timer so that no signal is
 * emitted inside requestPage.
 */
#include "report/MemoryPageSource.h"

#include <QTimer>

namespace report {

const QString MemoryPageSource::kNoSuchPage = QStringLiteral("없는 페이지입니다.");

MemoryPageSource::MemoryPageSource(std::vector<Page> pages, QObject* parent)
    : PageSource(parent)
    , m_pages(std::move(pages)) {}

int MemoryPageSource::pageCount() const {
    return static_cast<int>(m_pages.size());
}

void MemoryPageSource::requestPage(int index) {
    // With this as the context object, the call is dropped if the source is destroyed before the
    // timer fires.
    QTimer::singleShot(0, this, [this, index] {
        // Must precede the subscript, which checks nothing.
        if (index < 0 || index >= pageCount()) {
            emit pageFailed(index, kNoSuchPage);
            return;
        }
        const Page& page = m_pages[static_cast<std::size_t>(index)];
        if (const auto* image = std::get_if<QImage>(&page))
            emit pageReady(index, *image);
        else
            emit pageFailed(index, std::get<QString>(page));
    });
}

} // namespace report
