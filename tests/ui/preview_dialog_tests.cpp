// The page preview with real widgets: pages by keys, buttons and the end of the document; zoom to
// fit, 100 % and steps, by keys, buttons and Ctrl with the wheel; pages that fail; answers for pages
// already left; closing.
#include "report/FaxPage.h"
#include "report/MemoryPageSource.h"
#include "tests/report/SampleFaxPages.h"
#include "tests/ui/QtPrinters.h"
#include "tests/ui/TestMainForm.h"
#include "ui/PagePreviewDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

namespace {

using faxui::PagePreviewDialog;

// Page numbers start at 1 while the source counts from 0, so page n is stored at index n - 1. A
// count of 0 gives an empty list.
std::vector<report::MemoryPageSource::Page> samplePages(int count) {
    std::vector<report::MemoryPageSource::Page> pages;
    for (int number = 1; number <= count; ++number)
        pages.emplace_back(reporttest::sampleFaxPage(number, count));
    return pages;
}

// A source whose answers the test gives, in the order it chooses.
class HeldPageSource final : public report::PageSource {
public:
    int pageCount() const override { return 3; }
    // Only notes the index and sends no answer, so the dialog stays in its loading state until the
    // test emits pageReady or pageFailed itself.
    void requestPage(int index) override { requests.push_back(index); }
    std::vector<int> requests;
};

// Size of the picture after zooming; 0 by 0 or invalid while the label shows text instead of a
// page.
QSize shownSize(const PagePreviewDialog& dialog) {
    return dialog.ui()->lbImage->pixmap().size();
}

// Waits (bounded) until the page asked for last is on screen.
bool pageShown(const PagePreviewDialog& dialog) {
    // Relies on the label having no pixmap while a page is loading. A timeout only returns false,
    // so callers assert the result. A page that fails never gets a pixmap and would use up the
    // full 5 seconds.
    return QTest::qWaitFor([&] { return !dialog.ui()->lbImage->pixmap().isNull(); }, 5000);
}

class PagePreview : public testing::Test {
protected:
    explicit PagePreview(int pages = 3)
        : source(samplePages(pages))
        , dialog(source) {}

    void SetUp() override {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // Waits for the first page as well, so that each test starts from a finished picture.
        ASSERT_TRUE(pageShown(dialog));
    }

    // Sends one wheel event to the middle of the viewport. A delta of 120 is one notch of a usual
    // wheel; negative values turn it towards the user, which scrolls down or zooms out.
    void wheel(int delta, Qt::KeyboardModifiers modifiers) {
        QWidget* viewport = dialog.ui()->saPage->viewport();
        const QPointF at = QPointF(viewport->rect().center());
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        // A real wheel over the page reaches the viewport as well: the page ignores it.
        QApplication::sendEvent(viewport, &event);
    }

    // Declared before dialog, which is constructed on it; members are destroyed in reverse order,
    // so the source outlives the dialog.
    report::MemoryPageSource source;
    PagePreviewDialog dialog;
};

TEST_F(PagePreview, KeysAndButtonsMoveThroughThePagesAndStopAtTheirEnds) {
    // The steps form a chain: each starts on the page where the one before ended, so inserting or
    // moving a step changes the expected pages after it.
    const struct {
        const char* step;
        std::function<void(PagePreviewDialog&)> press;
        int page;
    } steps[] = {
        {"PageDown", [](auto& d) { QTest::keyClick(&d, Qt::Key_PageDown); }, 1},
        {"PageDown", [](auto& d) { QTest::keyClick(&d, Qt::Key_PageDown); }, 2},
        {"PageDown on the last page", [](auto& d) { QTest::keyClick(&d, Qt::Key_PageDown); }, 2},
        {"Home", [](auto& d) { QTest::keyClick(&d, Qt::Key_Home); }, 0},
        {"PageUp on the first page", [](auto& d) { QTest::keyClick(&d, Qt::Key_PageUp); }, 0},
        {"End", [](auto& d) { QTest::keyClick(&d, Qt::Key_End); }, 2},
        {"PageUp", [](auto& d) { QTest::keyClick(&d, Qt::Key_PageUp); }, 1},
        {"처음", [](auto& d) { QTest::mouseClick(d.ui()->btFirstPage, Qt::LeftButton); }, 0},
        {"다음", [](auto& d) { QTest::mouseClick(d.ui()->btNextPage, Qt::LeftButton); }, 1},
        {"마지막", [](auto& d) { QTest::mouseClick(d.ui()->btLastPage, Qt::LeftButton); }, 2},
        {"이전", [](auto& d) { QTest::mouseClick(d.ui()->btPreviousPage, Qt::LeftButton); }, 1},
        // The keys work whichever control has the focus (the scroll area has keys of its own).
        {"PageDown in the page",
         [](auto& d) {
             // The focus goes into the scroll area first, so the key arrives there and would only
             // scroll the view if the dialog did not get it.
             d.ui()->saPage->setFocus();
             QTest::keyClick(d.ui()->saPage, Qt::Key_PageDown);
         },
         2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.press(dialog);
        ASSERT_TRUE(pageShown(dialog));
        EXPECT_EQ(dialog.currentPage(), step.page);
        // currentPage() counts from 0 and the label from 1: index 2 reads "3 / 3 페이지".
        EXPECT_EQ(dialog.ui()->lbPage->text(), QStringLiteral("%1 / 3 페이지").arg(step.page + 1));
        EXPECT_EQ(dialog.ui()->btPreviousPage->isEnabled(), step.page > 0);
        EXPECT_EQ(dialog.ui()->btFirstPage->isEnabled(), step.page > 0);
        EXPECT_EQ(dialog.ui()->btNextPage->isEnabled(), step.page < 2);
        EXPECT_EQ(dialog.ui()->btLastPage->isEnabled(), step.page < 2);
    }
}

TEST_F(PagePreview, ShowsFaxRowsTallerThanWideAtTheirTrueShape) {
    QTest::mouseClick(dialog.ui()->btActualSize, Qt::LeftButton);
    // 2292 rows at 196 per inch are as tall as 2385 pixels at 204 per inch.
    EXPECT_EQ(shownSize(dialog), QSize(report::kFaxPageWidth, 2385));
    EXPECT_EQ(dialog.ui()->lbZoom->text(), QStringLiteral("100%"));
    EXPECT_FALSE(dialog.fitsWindow());

    QTest::mouseClick(dialog.ui()->btFitPage, Qt::LeftButton);
    EXPECT_TRUE(dialog.fitsWindow());
    const QSize fitted = shownSize(dialog);
    // Measured after the switch to fitting, so it is the room left once any scroll bars have gone.
    const QSize room = dialog.ui()->saPage->viewport()->size();
    EXPECT_LE(fitted.width(), room.width());
    EXPECT_LE(fitted.height(), room.height());
    // The shape must be kept: 2385 / 1728 is about 1.38, and the margin of 0.01 absorbs rounding
    // to whole pixels.
    EXPECT_NEAR(static_cast<double>(fitted.height()) / fitted.width(), 2385.0 / 1728, 0.01);
    EXPECT_FALSE(dialog.ui()->saPage->verticalScrollBar()->isVisible());

    // Fitted, the page follows the window's size.
    dialog.resize(dialog.width(), dialog.height() - 200);
    // The new size may arrive through later events, so the test waits for a smaller picture
    // instead of reading it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSize(dialog).height() < fitted.height(); }, 5000));
    EXPECT_LE(shownSize(dialog).height(), dialog.ui()->saPage->viewport()->height());
}

TEST_F(PagePreview, ZoomStepsByKeysButtonsAndCtrlWheel) {
    QTest::keyClick(&dialog, Qt::Key_Plus); // from the fitted page to the next step above it
    const double fromFit = dialog.zoom();
    EXPECT_FALSE(dialog.fitsWindow());
    EXPECT_GT(fromFit, 0.1);

    // Each step starts from the zoom the one before left, and the first sets a known 100%.
    // Together they walk the levels 0.75, 1.0, 1.5 and 2.0 in both directions.
    const struct {
        const char* step;
        std::function<void()> press;
        double zoom;
    } steps[] = {
        {"100%", [&] { QTest::mouseClick(dialog.ui()->btActualSize, Qt::LeftButton); }, 1.0},
        {"+", [&] { QTest::keyClick(&dialog, Qt::Key_Plus); }, 1.5},
        {"확대", [&] { QTest::mouseClick(dialog.ui()->btZoomIn, Qt::LeftButton); }, 2.0},
        {"-", [&] { QTest::keyClick(&dialog, Qt::Key_Minus); }, 1.5},
        {"축소", [&] { QTest::mouseClick(dialog.ui()->btZoomOut, Qt::LeftButton); }, 1.0},
        {"Ctrl+wheel down", [&] { wheel(-120, Qt::ControlModifier); }, 0.75},
        {"Ctrl+wheel up", [&] { wheel(120, Qt::ControlModifier); }, 1.0},
        {"keypad +", [&] { QTest::keyClick(&dialog, Qt::Key_Plus, Qt::KeypadModifier); }, 1.5},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.press();
        EXPECT_DOUBLE_EQ(dialog.zoom(), step.zoom);
        EXPECT_EQ(dialog.ui()->lbZoom->text(), QStringLiteral("%1%").arg(std::lround(step.zoom * 100)));
        const QSize page = report::squarePixelSize(reporttest::sampleFaxPage(1, 3));
        // Multiplying a QSize rounds each side to the nearest pixel: at 0.75 a page of 1728 by
        // 2385 becomes 1296 by 1789, from 1788.75.
        EXPECT_EQ(shownSize(dialog), (page * step.zoom));
    }
    // The wheel alone scrolls the page and leaves the zoom.
    QScrollBar* vertical = dialog.ui()->saPage->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vertical->maximum() > 0; }, 5000)); // the page laid out
    // Starts at the top, so that a turn downwards has room to move the bar. The zoom is still the
    // 1.5 of the last step.
    vertical->setValue(0);
    wheel(-120, Qt::NoModifier);
    EXPECT_GT(vertical->value(), 0);
    EXPECT_DOUBLE_EQ(dialog.zoom(), 1.5);

    // Eight presses reach the top level from 1.5 and, in the next loop, the bottom level from 4.0.
    // Presses beyond an end must leave the zoom there.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(&dialog, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(dialog.zoom(), 4.0);
    EXPECT_FALSE(dialog.ui()->btZoomIn->isEnabled());
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(&dialog, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(dialog.zoom(), 0.1);
    EXPECT_FALSE(dialog.ui()->btZoomOut->isEnabled());
    // The zoom stays when the page changes.
    QTest::keyClick(&dialog, Qt::Key_PageDown);
    ASSERT_TRUE(pageShown(dialog));
    EXPECT_DOUBLE_EQ(dialog.zoom(), 0.1);
}

TEST(PagePreviewFailure, APageThatCannotBeMadeShowsItsReasonAndTheOthersStillShow) {
    std::vector<report::MemoryPageSource::Page> pages = samplePages(3);
    // A text stored in place of a page makes the source report a failure with that text as its
    // reason. Index 1 is the second page.
    pages[1] = QStringLiteral("글꼴을 찾을 수 없습니다.");
    report::MemoryPageSource source(std::move(pages));
    PagePreviewDialog dialog(source);
    dialog.show();
    ASSERT_TRUE(pageShown(dialog));
    QTest::mouseClick(dialog.ui()->btNextPage, Qt::LeftButton);
    // pageShown() cannot be used here, as no pixmap will come; the end of loading is recognised by
    // the changed text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.ui()->lbImage->text() != PagePreviewDialog::kLoading; }, 5000));
    EXPECT_TRUE(dialog.ui()->lbImage->pixmap().isNull());
    EXPECT_EQ(dialog.ui()->lbImage->text(), QStringLiteral("이 페이지를 만들 수 없습니다.\n글꼴을 찾을 수 없습니다."));
    EXPECT_EQ(dialog.ui()->lbPage->text(), QStringLiteral("2 / 3 페이지"));
    QTest::mouseClick(dialog.ui()->btNextPage, Qt::LeftButton);
    ASSERT_TRUE(pageShown(dialog));
    EXPECT_EQ(dialog.ui()->lbPage->text(), QStringLiteral("3 / 3 페이지"));
}

TEST(PagePreviewAnswers, AnAnswerForAPageAlreadyLeftIsNotShown) {
    HeldPageSource source;
    PagePreviewDialog dialog(source);
    dialog.show();
    EXPECT_EQ(dialog.ui()->lbImage->text(), PagePreviewDialog::kLoading);
    QTest::mouseClick(dialog.ui()->btNextPage, Qt::LeftButton);
    // Opening asks for page 0 and the button for page 1, though page 0 is still unanswered. Both
    // answers are therefore open, and the test can send the outdated one first.
    ASSERT_EQ(source.requests, (std::vector<int>{0, 1}));

    emit source.pageReady(0, reporttest::sampleFaxPage(1, 3));
    EXPECT_TRUE(dialog.ui()->lbImage->pixmap().isNull());
    EXPECT_EQ(dialog.ui()->lbImage->text(), PagePreviewDialog::kLoading);
    // A late failure has to be dropped like a late picture, or its message would replace the
    // loading text of page 1.
    emit source.pageFailed(0, QStringLiteral("늦은 답"));
    EXPECT_EQ(dialog.ui()->lbImage->text(), PagePreviewDialog::kLoading);

    // The answer for the current page is still accepted after the dropped ones. It is checked
    // without waiting, so the dialog has to handle the signal during the emit.
    emit source.pageReady(1, reporttest::sampleFaxPage(2, 3));
    EXPECT_FALSE(dialog.ui()->lbImage->pixmap().isNull());
    EXPECT_EQ(dialog.ui()->lbPage->text(), QStringLiteral("2 / 3 페이지"));
}

TEST(PagePreviewEmpty, WithoutPagesItSaysSoAndOffersNoPage) {
    report::MemoryPageSource source({});
    PagePreviewDialog dialog(source);
    dialog.show();
    EXPECT_EQ(dialog.ui()->lbPage->text(), QStringLiteral("0 / 0 페이지"));
    EXPECT_EQ(dialog.ui()->lbImage->text(), PagePreviewDialog::kNoPages);
    for (QPushButton* button :
         {dialog.ui()->btFirstPage, dialog.ui()->btPreviousPage, dialog.ui()->btNextPage, dialog.ui()->btLastPage})
        EXPECT_FALSE(button->isEnabled());
    // With no pages the last index would be 0 - 1 = -1, so End must leave the label unchanged.
    QTest::keyClick(&dialog, Qt::Key_End);
    EXPECT_EQ(dialog.ui()->lbPage->text(), QStringLiteral("0 / 0 페이지"));
}

TEST(PagePreviewClosing, EscAndTheCloseButtonEndItsModalRunAndLeaveTheMainWindowAsItWas) {
    const struct {
        const char* way;
        std::function<void(PagePreviewDialog&)> close;
    } ways[] = {
        {"Esc", [](auto& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"닫기", [](auto& d) { QTest::mouseClick(d.ui()->btClose, Qt::LeftButton); }},
    };
    uitest::TestMainForm main;
    main.form.show();
    const QSize mainSize = main.form.size();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        report::MemoryPageSource source(samplePages(2));
        PagePreviewDialog dialog(source, &main.form);
        EXPECT_TRUE(dialog.isModal());
        // Differs from QDialog::Rejected (0) and Accepted (1), so a run ended by the time limit
        // fails the check on exec().
        constexpr int kNotClosed = 99;
        // Queued before exec(), which blocks until the dialog ends; the timer fires inside
        // exec()'s own event loop. With the dialog as context object, a pending timer is dropped
        // when the dialog is destroyed at the end of the pass.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.activateWindow();
            if (QTest::qWaitForWindowActive(&dialog) && pageShown(dialog))
                way.close(dialog);
        });
        QTimer::singleShot(10000, &dialog, [&] { dialog.done(kNotClosed); }); // never hang
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
    EXPECT_EQ(main.form.size(), mainSize);
    // The main window's fixed size, where minimum and maximum are equal, must survive both modal
    // runs.
    EXPECT_EQ(main.form.minimumSize(), main.form.maximumSize());
}

} // namespace
