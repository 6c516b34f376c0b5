// Documents become fax pages: which files are taken and what each becomes (page count, size, where
// the black is), every limit with its own problem, the black-and-white step, and the TIFF Class F
// file as libtiff's own tools read it back.
#include "document/Document.h"
#include "document/DocumentProblem.h"
#include "document/DocumentSources.h"
#include "document/FaxFile.h"
#include "document/FaxFormat.h"
#include "document/FaxPage.h"
#include "tests/document/FaxDocuments.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace document;
using doctest::blackShare;

// Each test gets a fixture of its own and with it an empty temporary directory, removed at the
// end; tests may therefore reuse file names freely.
class Documents : public testing::Test {
protected:
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Writes the image in the format its name's ending asks for and returns the path, so that a
    // call can stand inside a list of files. The ending is matched in lower case for GIF.
    QString picture(const QString& name, const QImage& image) const {
        const QString path = file(name);
        if (name.endsWith(QLatin1String(".gif"))) {
            doctest::writeGif(path, image);
        } else {
            EXPECT_TRUE(QImageWriter(path).write(image)) << name.toStdString();
        }
        return path;
    }

    // The document's pages through the whole chain: checked, rendered and written to a fax file,
    // then read back from the file.
    std::vector<QImage> faxPagesOf(const QStringList& paths) const {
        // All calls within a test share this name. The old file goes first, so a run that writes
        // nothing cannot pass with the pages of the run before.
        const QString out = file(QStringLiteral("out.tiff"));
        QFile::remove(out);
        writeFaxFile(openFaxDocuments(paths), out, [](int, int) {});
        return doctest::readFaxPages(out);
    }

    // Runs open and returns the problem it was refused with. If nothing is thrown, the failure is
    // recorded and RendererCrashed returned, which no caller here expects, so the comparison fails
    // too. Other exceptions pass through to the test.
    static DocumentProblem refusal(const std::function<void()>& open) {
        try {
            open();
        } catch (const DocumentRefused& refused) {
            return refused.problem();
        }
        ADD_FAILURE() << "not refused";
        return DocumentProblem::RendererCrashed;
    }

    QTemporaryDir m_dir;
};

// A white picture with a black square in its middle third.
QImage squarePicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so it has let go of the image
    // before the return. For 400 x 300 the square is 133 x 100 pixels at 133, 100.
    QPainter(&image).fillRect(QRect(size.width() / 3, size.height() / 3, size.width() / 3, size.height() / 3),
                              Qt::black);
    return image;
}

// A fax pixel is 1/204 in wide and 1/196 in high, so A4 gives 8.2639 x 204 = 1686 by 11.6944 x 196
// = 2292. Letter would be 1734 wide; both sides shrink by 1728/1734, and 2156 lines become 2149.
// Landscape pages turn when they are wider than the line: 6 x 4 in needs 1224 pixels and stays.
TEST(FaxLayout, PagesKeepTheirPrintedSizeShrinkToTheLineAndLandscapeTurns) {
    const struct {
        const char* paper;
        QSizeF inches;
        bool turned;
        QSize content;
    } cases[] = {
        {"A4", {8.2639, 11.6944}, false, {1686, 2292}},
        {"A4 landscape", {11.6944, 8.2639}, true, {1686, 2292}},
        {"Letter, a little wider than the line", {8.5, 11}, false, {1728, 2149}},
        {"A3", {11.6944, 16.5417}, false, {1728, 2348}},
        {"A3 landscape", {16.5417, 11.6944}, true, {1728, 2348}},
        {"landscape narrower than the line stays", {6, 4}, false, {1224, 784}},
        {"an inch square", {1, 1}, false, {204, 196}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paper);
        const FaxLayout layout = faxLayout(c.inches);
        EXPECT_EQ(layout.turned, c.turned);
        // For a turned page the content is the size after the turn, which is why both A4 cases
        // expect the same numbers.
        EXPECT_EQ(layout.content, c.content);
    }
}

// The allowance counts for each side by itself and in both orientations: 300 x 423 mm passes,
// while 301 x 420 and 297 x 424 do not. Ledger is narrower than A3 but fails on its 431.8 mm
// length.
TEST(FaxLayout, A3IsTheLargestPaperWithThreeMillimetresToSpare) {
    const auto mm = [](double w, double h) { return QSizeF(w / 25.4, h / 25.4); };
    const struct {
        QSizeF inches;
        bool fits;
    } cases[] = {
        {mm(297, 420), true},  {mm(420, 297), true},  {mm(300, 423), true},      {mm(210, 297), true},
        {mm(301, 420), false}, {mm(297, 424), false}, {mm(279.4, 431.8), false}, // Ledger
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inches.width() * 25.4 << " x " << c.inches.height() * 25.4 << " mm");
        EXPECT_EQ(fitsA3(c.inches), c.fits);
    }
}

// whiteFrom is the lightest shade's lower bound that must leave no dot, blackUpTo the highest that
// must be solid; both are tested right on the threshold. Between them the black share follows the
// shade: 128 gives 1 - 128/255, about 0.50, and 192 about 0.25.
TEST(FaxBlackAndWhite, TextStaysCrispNearWhiteAndNearBlackAreCleanShadesBetweenAreDithered) {
    const struct {
        const char* what;
        int shade;
        double minBlack;
        double maxBlack;
    } cases[] = {
        {"paper", 255, 0, 0},          {"paper grain", whiteFrom, 0, 0}, {"ink", 0, 1, 1},
        {"worn ink", blackUpTo, 1, 1}, {"mid gray", 128, 0.45, 0.55},    {"light gray", 192, 0.2, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage gray(400, 200, QImage::Format_Grayscale8);
        gray.fill(c.shade);
        const QImage page = faxBlackAndWhite(gray);
        ASSERT_EQ(page.format(), QImage::Format_Mono);
        ASSERT_EQ(page.size(), QSize(faxLineWidth, 200));
        // The 400 pixels are centred on the 1728 of the line, so they begin at 664; the margin is
        // checked apart from them below.
        const double share = blackShare(page, QRect((faxLineWidth - 400) / 2, 0, 400, 200));
        EXPECT_GE(share, c.minBlack);
        EXPECT_LE(share, c.maxBlack);
        EXPECT_EQ(blackShare(page, QRect(0, 0, (faxLineWidth - 400) / 2, 200)), 0) << "the margin is paper";
    }

    // Black-and-white input comes out pixel for pixel: no speckle around text.
    QImage stripes(300, 40, QImage::Format_Grayscale8);
    // A checkerboard of cells 3 wide and 5 high: pixel 3, 0 has 1 + 0, odd, so it is black. The
    // picture begins at pixel 714 of the line, in the middle of a byte, so a slip in the bit
    // packing shows as well.
    for (int y = 0; y < stripes.height(); ++y) {
        for (int x = 0; x < stripes.width(); ++x) {
            stripes.scanLine(y)[x] = (x / 3 + y / 5) % 2 ? 0 : 255;
        }
    }
    const QImage page = faxBlackAndWhite(stripes);
    const int left = (faxLineWidth - 300) / 2;
    for (int y = 0; y < stripes.height(); ++y) {
        for (int x = 0; x < stripes.width(); ++x) {
            ASSERT_EQ(page.pixelIndex(left + x, y), stripes.scanLine(y)[x] == 0 ? 1 : 0) << x << "," << y;
        }
    }
}

// Floyd-Steinberg on every pixel of every line, the plain way: what the page must be, however
// faxBlackAndWhite gets there.
QImage diffusedEverywhere(const QImage& gray) {
    // The reference for the comparison below. Even lines run left to right and odd ones right to
    // left, with the weights mirrored through step. The errors are kept in sixteenths and divided
    // when read, and that integer rounding is part of the expected result.
    const int width = gray.width();
    const int left = (faxLineWidth - width) / 2;
    QImage page(faxLineWidth, gray.height(), QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(0);
    // One spare cell at each end: pixel x uses cell x + 1, so its neighbours lie between 0 and
    // width + 1 and need no bounds check. What lands in a spare cell falls off the edge.
    std::vector<int> here(std::size_t(width) + 2, 0);
    std::vector<int> below(here.size(), 0);
    for (int y = 0; y < gray.height(); ++y) {
        const int step = y % 2 == 0 ? 1 : -1;
        // After the swap this holds the sums of a line already done, so it must be emptied before
        // it collects again.
        std::fill(below.begin(), below.end(), 0);
        for (int i = 0; i < width; ++i) {
            const int x = step > 0 ? i : width - 1 - i;
            const int shade = gray.constScanLine(y)[x];
            // Near-white and near-black are made clean before the error is added, so grain in the
            // paper starts no error of its own, though error from neighbours still arrives.
            const int clean = shade >= whiteFrom ? 255 : shade <= blackUpTo ? 0 : shade;
            // A lone shade of 130 on paper turns white with error 130 - 255 = -125. The next pixel
            // receives -125 x 7 / 16 = -54 and wants 201: still white, but now with an error to
            // pass on.
            const int wanted = clean + here[std::size_t(x + 1)] / 16;
            const int error = wanted - (wanted < 128 ? 0 : 255);
            here[std::size_t(x + 1 + step)] += error * 7;
            below[std::size_t(x + 1 - step)] += error * 3;
            below[std::size_t(x + 1)] += error * 5;
            below[std::size_t(x + 1 + step)] += error;
            page.setPixel(left + x, y, wanted < 128 ? 1 : 0);
        }
        // The errors gathered for the line below become the current ones.
        here.swap(below);
    }
    return page;
}

TEST(FaxBlackAndWhite, CleanLinesTakeAShortWayToTheSamePage) {
    // A fixed seed, so a failing pixel comes back on the next run.
    std::mt19937 random(20240611);
    // Plain modulo instead of a standard distribution, whose results may differ between libraries;
    // both ends of the range can occur.
    const auto shade = [&](int from, int to) { return uchar(from + int(random() % unsigned(to - from + 1))); };
    const struct {
        const char* what;
        QSize size;
        std::function<uchar(int x, int y)> shadeAt;
    } cases[] = {
        {"paper", {1686, 40}, [](int, int) { return uchar(255); }},
        {"text: clean black on paper with grain",
         {1686, 60},
         [&](int x, int y) { return (x / 5 + y / 7) % 4 == 0 ? shade(0, blackUpTo) : shade(whiteFrom, 255); }},
        // Lines of text after a photograph: the error it leaves runs on into the paper below.
        {"a gray box amid text, then paper",
         {1201, 120},
         [&](int x, int y) {
             // The box covers 399 columns of the first 40 lines; the other 80 lines are paper with
             // black dots.
             if (y < 40 && x > 300 && x < 700) {
                 // Runs through blackUpTo + 1 to whiteFrom - 1, so no pixel of the box is made
                 // clean and each one can leave an error.
                 return uchar(blackUpTo + 1 + (x + y) % (whiteFrom - blackUpTo - 1));
             }
             return x % 9 == 0 && y % 3 == 0 ? uchar(0) : uchar(255);
         }},
        // The error of a shaded line reaches through a clean line to the shaded line after it.
        {"a gray box crossed by white lines",
         {900, 60},
         [](int x, int y) { return y % 5 == 2 || x < 200 || x > 600 ? uchar(255) : uchar(90 + y); }},
        {"a single shade between, alone on a line of paper",
         {777, 30},
         [](int x, int y) { return x == 400 && y == 10 ? uchar(130) : uchar(255); }},
        {"noise of every shade", {333, 50}, [&](int, int) { return shade(0, 255); }},
        {"the whole line, shades at the edges",
         {faxLineWidth, 20},
         [](int x, int) { return x < 2 || x > faxLineWidth - 3 ? uchar(100) : uchar(255); }},
        {"one pixel wide", {1, 25}, [](int, int y) { return uchar(y * 10); }},
    };
    // Both results come from the same gray image and must agree bit for bit; closeness is not
    // enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage gray(c.size, QImage::Format_Grayscale8);
        for (int y = 0; y < gray.height(); ++y) {
            for (int x = 0; x < gray.width(); ++x) {
                gray.scanLine(y)[x] = c.shadeAt(x, y);
            }
        }
        const QImage expected = diffusedEverywhere(gray);
        const QImage page = faxBlackAndWhite(gray);
        ASSERT_EQ(page.size(), expected.size());
        for (int y = 0; y < page.height(); ++y) {
            // Compares the packed bytes of a line, 1728 / 8 = 216 of them, eight pixels to a byte,
            // and stops at the first line that differs.
            ASSERT_EQ(QByteArrayView(page.constScanLine(y), faxLineWidth / 8),
                      QByteArrayView(expected.constScanLine(y), faxLineWidth / 8))
                << "line " << y;
        }
    }
}

TEST(GrayPages, ColoursTakeTheShadesOfQtsOwnConversionAndGraysStayAsTheyAre) {
    // Dark blue text, a red stamp, a yellow highlighter, and grays that sit right at the
    // white and black thresholds, then a spread of colours.
    std::vector<QRgb> colours{qRgb(0, 0, 139),     qRgb(200, 30, 30),   qRgb(255, 255, 0), qRgb(0, 255, 0),
                              qRgb(0, 0, 255),     qRgb(255, 0, 0),     qRgb(1, 0, 0),     qRgb(254, 255, 255),
                              qRgb(225, 225, 225), qRgb(224, 224, 224), qRgb(40, 40, 40),  qRgb(41, 41, 41),
                              qRgb(0, 0, 0),       qRgb(255, 255, 255)};
    std::mt19937 random(7);
    // 4096 colours fill 64 lines of 64 pixels. The 256 grays added next fill 4 more lines with
    // nothing but grays, and no colour is left over at the end.
    while (colours.size() < 4096) {
        colours.push_back(qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
    }
    for (int v = 0; v < 256; ++v) {
        colours.push_back(qRgb(v, v, v));
    }
    // Colour and gray mixed on some lines, lines of grays alone on others.
    QImage page(64, int(colours.size()) / 64, QImage::Format_RGB32);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        page.setPixel(int(i % 64), int(i / 64), colours[i]);
    }
    FaxLayout layout;
    // The layout asks for the page's own size, so a pixel of the result can be held against the
    // same pixel of the page.
    layout.content = page.size();
    const QImage gray = grayForLayout(page, layout);
    const QImage qts = page.convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(gray.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(gray.size(), page.size());
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QRgb colour = page.pixel(x, y);
            SCOPED_TRACE(testing::Message() << qRed(colour) << "," << qGreen(colour) << "," << qBlue(colour));
            const int shade = gray.constScanLine(y)[x];
            // Grays must come through exactly, since one step at a threshold decides between clean
            // and dithered. Colours may differ from Qt's conversion by one shade of rounding.
            if (qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour)) {
                ASSERT_EQ(shade, qRed(colour));
            } else {
                ASSERT_NEAR(shade, qts.constScanLine(y)[x], 1);
            }
        }
    }
}

// Each file is opened once for its kind and page count, then sent through the whole chain, where
// one pixel inside the drawing and one on paper show that size, position and turn are right.
TEST_F(Documents, KindIsJudgedByContentAndEachBecomesItsPages) {
    doctest::writePdf(file("one.pdf"), doctest::a4TextPage(1));
    doctest::writePdf(file("three.pdf"), doctest::a4TextPage(1) + doctest::a4TextPage(2) + doctest::a4TextPage(3));
    // A bar near the top left of a landscape A4 page.
    doctest::writePdf(file("landscape.pdf"), doctest::psPage(842, 595, QStringLiteral("40 505 100 50 rectfill")));
    // 1000 x 1400 at 200 dpi is 5 x 7 in; its square covers the middle half each way.
    doctest::writeGrayTiff(file("scan.tif"), 2, QSize(1000, 1400), 200);
    picture(QStringLiteral("square.bmp"), squarePicture({400, 300}));
    picture(QStringLiteral("square.jpg"), squarePicture({400, 300}));
    picture(QStringLiteral("square.gif"), squarePicture({400, 300}));
    // A JPEG named .gif, a PDF named .jpg: the content decides.
    QFile::copy(file("square.jpg"), file("really-a-jpeg.gif"));
    QFile::copy(file("one.pdf"), file("really-a-pdf.jpg"));

    // 400 x 300 at screen size: 4.17 x 3.13 in, 850 x 613 fax pixels, centred (439 on the left).
    const QRect pictureSquare(439 + 850 / 3, 613 / 3, 850 / 3, 613 / 3);
    const struct {
        const char* name;
        DocumentKind kind;
        int pages;
        int height;
        QPoint black; // inside what was drawn black
        QPoint white; // paper
    } cases[] = {
        // A4: 1686 pixels of the line, 21 on either side; the bar 100..300 pt across, 92..142 pt down.
        {"one.pdf", DocumentKind::Pdf, 1, 2292, {21 + 200 * 204 / 72, 117 * 196 / 72}, {10, 117 * 196 / 72}},
        {"three.pdf", DocumentKind::Pdf, 3, 2292, {21 + 200 * 204 / 72, 117 * 196 / 72}, {864, 2000}},
        // Turned with its top to the left: the bar (90 pt in, 65 pt down) lands 65 pt in, 752 pt down.
        {"landscape.pdf", DocumentKind::Pdf, 1, 2292, {21 + 65 * 204 / 72, 752 * 196 / 72}, {21 + 65 * 204 / 72, 200}},
        // 5 x 7 in at 200 dpi: 1020 pixels centred, 1372 lines, the square in the middle.
        {"scan.tif", DocumentKind::Tiff, 2, 1372, {864, 686}, {354 + 100, 686}},
        {"square.bmp", DocumentKind::Bmp, 1, 613, pictureSquare.center(), {300, 306}},
        {"square.jpg", DocumentKind::Jpeg, 1, 613, pictureSquare.center(), {300, 306}},
        {"square.gif", DocumentKind::Gif, 1, 613, pictureSquare.center(), {300, 306}},
        {"really-a-jpeg.gif", DocumentKind::Jpeg, 1, 613, pictureSquare.center(), {300, 306}},
        {"really-a-pdf.jpg", DocumentKind::Pdf, 1, 2292, {21 + 200 * 204 / 72, 117 * 196 / 72}, {10, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = openDocument(file(c.name));
        EXPECT_EQ(document->kind(), c.kind);
        EXPECT_EQ(document->pageCount(), c.pages);
        const std::vector<QImage> pages = faxPagesOf({file(c.name)});
        // Stops here on a wrong count, before pages are judged one by one.
        ASSERT_EQ(int(pages.size()), c.pages);
        for (const QImage& page : pages) {
            EXPECT_EQ(page.width(), faxLineWidth);
            EXPECT_EQ(page.height(), c.height);
            EXPECT_EQ(page.pixelIndex(c.black), 1) << "no black at " << c.black.x() << "," << c.black.y();
            EXPECT_EQ(page.pixelIndex(c.white), 0) << "no paper at " << c.white.x() << "," << c.white.y();
        }
    }
    // Pages of several files follow each other in one fax.
    EXPECT_EQ(faxPagesOf({file("three.pdf"), file("square.bmp"), file("scan.tif")}).size(), 6u);
}

// Looks for stray dots as well as for the text: dithering that strayed beyond the letters would
// show up in areas that must be blank.
TEST_F(Documents, AStraightTextPageHasBlackOnlyWhereTheTextWas) {
    doctest::writePdf(file("text.pdf"), doctest::a4TextPage(7));
    const QImage page = faxPagesOf({file("text.pdf")}).at(0);
    // The words sit on a line 242 pt from the top, from 100 pt across; nothing else is inked.
    const QRect words(21 + 100 * 204 / 72, (242 - 20) * 196 / 72, 150 * 204 / 72, 26 * 196 / 72);
    // The strokes of letters cover a small part of the rectangle around them, hence the low bound.
    EXPECT_GT(blackShare(page, words), 0.05);
    EXPECT_EQ(blackShare(page, QRect(0, 700, faxLineWidth, page.height() - 700)), 0) << "specks below the text";
    EXPECT_EQ(blackShare(page, QRect(0, 400, faxLineWidth, 200)), 0) << "specks between the bar and the text";
}

TEST_F(Documents, APhotographKeepsItsTonesAndATinyPictureKeepsItsSize) {
    // 1600 x 1200, dark at the left, light at the right: wider than the line, so turned, its left
    // edge at the bottom.
    QImage photo(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            // Dividing by width - 1 makes the ramp reach both ends: 0 in the first column, 255 in
            // the last.
            const int shade = x * 255 / (photo.width() - 1);
            photo.setPixel(x, y, qRgb(shade, shade, shade));
        }
    }
    const QImage page = faxPagesOf({picture(QStringLiteral("photo.jpg"), photo)}).at(0);
    ASSERT_EQ(page.width(), faxLineWidth);
    const int h = page.height();
    // At 96 dpi the turned picture is 12.5 in wide, 2550 fax pixels; 16.67 x 196 lines shrink by
    // 1728/2550 to 2214.
    EXPECT_EQ(h, 2214); // 12.5 x 16.7 in after the turn, scaled to the line
    EXPECT_LT(blackShare(page, QRect(0, 0, faxLineWidth, h / 10)), 0.05) << "the light end";
    EXPECT_GT(blackShare(page, QRect(0, h * 9 / 10, faxLineWidth, h / 10)), 0.95) << "the dark end";
    // The middle tenth of the page, where the ramp is around 128 and about half the dots should be
    // black.
    const double middle = blackShare(page, QRect(0, h * 9 / 20, faxLineWidth, h / 10));
    EXPECT_GT(middle, 0.3);
    EXPECT_LT(middle, 0.7);

    // 16 x 16 at screen size: a sixth of an inch, centred, not blown up to the width.
    QImage dot(16, 16, QImage::Format_RGB32);
    dot.fill(Qt::black);
    const QImage small = faxPagesOf({picture(QStringLiteral("dot.bmp"), dot)}).at(0);
    // 16/96 in is 34 pixels by 33 lines, starting at (1728 - 34) / 2 = 847. The dot fills columns
    // 847 to 880, and the checks below leave one column free on either side of it.
    EXPECT_EQ(small.height(), 33);
    EXPECT_EQ(blackShare(small, QRect(847, 0, 34, 33)), 1);
    EXPECT_EQ(blackShare(small, QRect(0, 0, 846, 33)), 0);
    EXPECT_EQ(blackShare(small, QRect(882, 0, faxLineWidth - 882, 33)), 0);
}

// Each file is made to break one rule, so that the problem reported can be tied to it. Most are
// refused by openDocument alone, before any fax file is asked for.
TEST_F(Documents, EachLimitAndEachBadFileHasItsOwnProblem) {
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // The same kind of plain text under two names: .pdf promises a kind that the content does not
    // bear out, while .txt names no kind that is taken.
    write("notes.pdf", "These are notes, not a PDF.\n");
    write("notes.txt", "These are notes.\n");
    write("empty.jpg", "");
    // Begins like a BMP, so it is recognised as one, and then fails on the senseless header behind
    // the signature.
    write("broken.bmp", QByteArray("BM") + QByteArray(60, '\x01'));
    doctest::writePdf(file("whole.pdf"), doctest::a4TextPage(1));
    {
        QFile whole(file("whole.pdf"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        // The first 300 bytes keep the PDF signature but lose the end of the file, where a reader
        // finds the table of objects.
        write("truncated.pdf", whole.read(300));
    }
    doctest::writePdf(file("locked.pdf"), doctest::a4TextPage(1),
                      {QStringLiteral("-sOwnerPassword=owner"), QStringLiteral("-sUserPassword=member")});
    QString many;
    // One page more than a fax may have. The pages are blank to keep Ghostscript's work small.
    for (int i = 1; i <= maxFaxPages + 1; ++i) {
        many += doctest::psPage(595, 842, QString());
    }
    doctest::writePdf(file("101.pdf"), many);
    // All 101 pages are the same text, so 60/101 of the length cuts exactly between two pages. The
    // fraction and the file names hold for a limit of 100 pages and must change with it.
    doctest::writePdf(file("60.pdf"), many.left(many.size() * 60 / 101));
    doctest::writePdf(file("a3.pdf"), doctest::psPage(842, 1191, QString()));
    doctest::writePdf(file("a2.pdf"), doctest::psPage(1191, 1684, QString()));
    // The first page fits and the second does not, so looking at the first page alone would miss
    // it.
    doctest::writePdf(file("a4-then-a2.pdf"),
                      doctest::psPage(595, 842, QString()) + doctest::psPage(1191, 1684, QString()));
    // Tiny pages without a resolution, so nothing but their number can be refused.
    doctest::writeGrayTiff(file("101.tif"), maxFaxPages + 1, QSize(8, 8), 0);
    doctest::writeGrayTiff(file("a2.tif"), 1, QSize(1654, 2339), 100); // 16.5 x 23.4 in
    // A BMP header promising 10001 x 10000 pixels and holding none: refused on its header alone.
    QByteArray huge("BM");
    // BMP numbers are stored low byte first.
    const auto put32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) {
            huge.append(char((v >> (8 * i)) & 0xFF));
        }
    };
    // The header fields in order: file size, reserved, offset of the pixels (14 + 40 bytes), size
    // of the second header, width, height. Then follow one plane of 24 bits, no compression, and
    // 2835 pixels per metre, about 72 dpi.
    put32(54);
    put32(0);
    put32(54);
    put32(40);
    put32(10001);
    put32(10000);
    huge.append(QByteArray("\x01\x00\x18\x00", 4));
    put32(0);
    put32(0);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    write("huge.bmp", huge);

    const struct {
        const char* name;
        DocumentProblem problem;
    } cases[] = {
        {"missing.pdf", DocumentProblem::Unreadable},       {"notes.pdf", DocumentProblem::ContentNotAsNamed},
        {"empty.jpg", DocumentProblem::ContentNotAsNamed},  {"notes.txt", DocumentProblem::UnknownContent},
        {"broken.bmp", DocumentProblem::DamagedPicture},    {"truncated.pdf", DocumentProblem::DamagedDocument},
        {"locked.pdf", DocumentProblem::PasswordProtected}, {"101.pdf", DocumentProblem::TooManyPages},
        {"101.tif", DocumentProblem::TooManyPages},         {"a2.pdf", DocumentProblem::PageTooLarge},
        {"a4-then-a2.pdf", DocumentProblem::PageTooLarge},  {"a2.tif", DocumentProblem::PageTooLarge},
        {"huge.bmp", DocumentProblem::PictureTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The document returned is dropped; what counts is that opening it throws.
        EXPECT_EQ(refusal([&] { openDocument(file(c.name)); }), c.problem);
    }
    // The limit is on the fax, not on each file; A3 itself passes.
    EXPECT_EQ(refusal([&] { openFaxDocuments({file("60.pdf"), file("60.pdf")}); }), DocumentProblem::TooManyPages);
    // 61 pages in all, within the limit. The 2 counts documents, not pages.
    EXPECT_EQ(openFaxDocuments({file("60.pdf"), file("a3.pdf")}).size(), 2u);
    // A refused job leaves no fax file.
    EXPECT_EQ(
        refusal([&] {
            // The good file comes first, so a job that wrote page by page while opening would
            // already have left something behind.
            writeFaxFile(openFaxDocuments({file("whole.pdf"), file("broken.bmp")}), file("out.tiff"), [](int, int) {});
        }),
        DocumentProblem::DamagedPicture);
    EXPECT_FALSE(QFile::exists(file("out.tiff")));
}

TEST(DocumentProblems, EachHasItsOwnKoreanMessageAndANameThatReadsBack) {
    QStringList messages;
    // Walks the values from 0 up and counts on RendererTimedOut being the last one; a problem
    // added after it would go untested until this bound is moved.
    for (int i = 0; i <= int(DocumentProblem::RendererTimedOut); ++i) {
        const auto problem = DocumentProblem(i);
        SCOPED_TRACE(std::string(problemName(problem)));
        EXPECT_EQ(problemFromName(problemName(problem)), problem);
        const QString message = problemMessage(problem);
        // The range holds the Hangul syllables; a single one in the message is enough.
        EXPECT_TRUE(message.contains(QRegularExpression(QStringLiteral("[\\x{AC00}-\\x{D7A3}]")))) << "not Korean";
        EXPECT_FALSE(messages.contains(message)) << "the same message twice";
        messages.append(message);
    }
    // An unknown name gives an empty result rather than some default problem.
    EXPECT_EQ(problemFromName("no-such-problem"), std::nullopt);
}

// Reads the file with programs that share no code with the writer's own tests: tiffinfo for the
// tags and tiff2pdf for the pages. Both must be installed where the tests run.
TEST_F(Documents, TheFaxFileIsTiffClassFAsLibtiffsToolsReadIt) {
    doctest::writePdf(file("three.pdf"), doctest::a4TextPage(1) + doctest::a4TextPage(2) + doctest::a4TextPage(3));
    const QString out = file("fax.tiff");
    writeFaxFile(
        openFaxDocuments({file("three.pdf"), picture(QStringLiteral("square.jpg"), squarePicture({400, 300}))}), out,
        [](int, int) {});
    // The pattern catches files named after the fax with something added; the finished file itself
    // does not match it.
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("fax.tiff.*")}, QDir::Files), QStringList())
        << "a temporary file left behind";

    const doctest::ToolRun info = doctest::runTool(QStringLiteral("tiffinfo"), {out});
    ASSERT_TRUE(info.finished && info.exitCode == 0) << info.err.toStdString();
    const QString text = QString::fromLatin1(info.out);
    // Three PDF pages and one picture make four directories, and each tag below must appear once
    // in each of them.
    EXPECT_EQ(text.count(QStringLiteral("TIFF Directory at offset")), 4);
    // The space after 1728 keeps a longer number from matching.
    EXPECT_EQ(text.count(QStringLiteral("Image Width: 1728 ")), 4);
    EXPECT_EQ(text.count(QStringLiteral("Resolution: 204, 196 pixels/inch")), 4);
    EXPECT_EQ(text.count(QStringLiteral("Compression Scheme: CCITT Group 4")), 4);
    EXPECT_EQ(text.count(QStringLiteral("Photometric Interpretation: min-is-white")), 4);
    EXPECT_EQ(text.count(QStringLiteral("FillOrder: msb-to-lsb")), 4);
    EXPECT_EQ(text.count(QStringLiteral("Subfile Type: multi-page document")), 4);
    // Page numbers count from 0 while the total is 4, so the last page reads 3-4.
    for (int page = 0; page < 4; ++page) {
        EXPECT_TRUE(text.contains(QStringLiteral("Page Number: %1-4").arg(page))) << page;
    }
    // Warnings go to the error output and leave the exit code at 0, so they need a check of their
    // own.
    EXPECT_FALSE(info.err.contains("Warning")) << info.err.toStdString();

    const doctest::ToolRun pdf =
        doctest::runTool(QStringLiteral("tiff2pdf"), {QStringLiteral("-o"), file("back.pdf"), out});
    ASSERT_TRUE(pdf.finished && pdf.exitCode == 0) << pdf.err.toStdString();
    // The fax comes back as a PDF and is opened like any other document, which shows that all four
    // pages survived.
    EXPECT_EQ(openDocument(file("back.pdf"))->pageCount(), 4);
}

} // namespace
