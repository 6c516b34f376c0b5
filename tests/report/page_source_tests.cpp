// The in-memory page source answers as a renderer would: later, from the event loop, once per
// request, with the request's index.
#include "report/FaxPage.h"
#include "report/MemoryPageSource.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The source holds one image and one error text, so page 0 succeeds and page 1 fails with that
// text; indexes 2 and -1 lie outside the two pages on either side.
TEST(MemoryPageSource, AnswersEachRequestOnceFromTheEventLoop) {
    QImage first(8, 4, QImage::Format_Mono);
    first.fill(1);
    report::MemoryPageSource source({first, QStringLiteral("글꼴을 찾을 수 없습니다.")});
    EXPECT_EQ(source.pageCount(), 2);
    QSignalSpy ready(&source, &report::PageSource::pageReady);
    QSignalSpy failed(&source, &report::PageSource::pageFailed);
    for (int index : {1, 0, 2, -1})
        source.requestPage(index);
    // Nothing has run the event loop since the requests, so any signal by now was sent from inside
    // requestPage.
    EXPECT_EQ(ready.count() + failed.count(), 0) << "answered inside the request";
    QCoreApplication::processEvents();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready[0][0].toInt(), 0);
    EXPECT_EQ(ready[0][1].value<QImage>(), first);
    ASSERT_EQ(failed.count(), 3);
    // Failures are expected in the order of the requests, 1, 2, -1; index 0 is absent because it
    // succeeded.
    const std::vector<std::pair<int, QString>> failures{{1, QStringLiteral("글꼴을 찾을 수 없습니다.")},
                                                        {2, report::MemoryPageSource::kNoSuchPage},
                                                        {-1, report::MemoryPageSource::kNoSuchPage}};
    for (std::size_t i = 0; i < failures.size(); ++i) {
        EXPECT_EQ(failed[static_cast<int>(i)][0].toInt(), failures[i].first);
        EXPECT_EQ(failed[static_cast<int>(i)][1].toString(), failures[i].second);
    }
}

// Unequal resolutions stretch the height alone, equal ones leave the size as it is, and a null
// image gives 0 by 0, not the invalid -1 by -1 of a default QSize.
TEST(FaxPage, SquarePixelSizeStretchesOnlyTheRowsOfAFaxResolution) {
    QImage fax(1728, 2292, QImage::Format_Mono);
    report::setFaxResolution(fax);
    EXPECT_EQ(report::squarePixelSize(fax), QSize(1728, 2385)); // 2292 × 204 / 196
    QImage square(1728, 2292, QImage::Format_Mono);
    square.setDotsPerMeterX(3780);
    square.setDotsPerMeterY(3780);
    EXPECT_EQ(report::squarePixelSize(square), QSize(1728, 2292));
    EXPECT_EQ(report::squarePixelSize(QImage()), QSize(0, 0));
}

} // namespace
