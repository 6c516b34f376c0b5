/*
 * Reads a multi-page TIFF through libtiff and hands out its pages as grey pictures for a fax
 * layout. Construction walks the file once, refuses it if a page breaks a limit, and records where
 * each page lies and how large it is. Page count and sizes are answered from that list alone.
 * Rendering opens the file anew for each call and goes back to the page by its recorded directory,
 * so no libtiff handle outlives a call. Refusals leave as DocumentRefused.
 */
#include "document/DocumentProblem.h"
#include "document/DocumentSources.h"

#include <QFile>
#include <algorithm>
#include <tiffio.h>
#include <vector>

namespace document {
namespace {

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

// libtiff reports damage on stderr as it reads; the refusal says it once, in the member's words.
struct QuietLibtiff {
    // Each setter returns the handler it replaces. The handlers belong to the whole process, so
    // the old ones are kept for the destructor to put back.
    QuietLibtiff()
        : m_error(TIFFSetErrorHandler(nullptr))
        , m_warning(TIFFSetWarningHandler(nullptr)) {}
    ~QuietLibtiff() {
        TIFFSetErrorHandler(m_error);
        TIFFSetWarningHandler(m_warning);
    }
    QuietLibtiff(const QuietLibtiff&) = delete;
    QuietLibtiff& operator=(const QuietLibtiff&) = delete;

private:
    TIFFErrorHandler m_error;
    TIFFErrorHandler m_warning;
};

struct TiffPage {
    // The directory as libtiff numbers it, which TIFFSetDirectory takes when the page is rendered.
    tdir_t directory = 0;
    QSize pixels;
    QSizeF inches;
};

// Takes an index from zero and counts from one for people: index 0 gives "page 1".
std::string pageText(std::size_t index) {
    return "page " + std::to_string(index + 1);
}

// The page's printed size from its resolution tags, or at the picture size when it has none.
QSizeF printedSize(TIFF* tiff, QSize pixels, bool& fromResolution) {
    float xres = 0;
    float yres = 0;
    // Inches stand unless the file names another unit.
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    // RESUNIT_NONE gives only the shape of a pixel and no length, so such values are not used. The
    // checks for values above zero also keep the divisions below from dividing by zero.
    fromResolution = unit != RESUNIT_NONE && TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres) == 1 &&
                     TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yres) == 1 && xres > 0 && yres > 0;
    if (!fromResolution) {
        return QSizeF(pixels) / assumedPictureDpi;
    }
    // Dots per centimetre times 2.54 are dots per inch: 1728 pixels at 80 per centimetre are 203.2
    // per inch, so about 8.5 inches.
    const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    return {pixels.width() / (xres * perInch), pixels.height() / (yres * perInch)};
}

class TiffDocument final : public Document {
public:
    explicit TiffDocument(const QString& path)
        : m_path(QFile::encodeName(path)) {
        const QuietLibtiff quiet;
        const TiffHandle tiff = open();
        // TIFFOpen has already read the first directory, so the body runs once before
        // TIFFReadDirectory moves on.
        do {
            // Checked before the page is added: exactly maxFaxPages pages pass, and one more is
            // refused.
            if (m_pages.size() == std::size_t(maxFaxPages)) {
                throw DocumentRefused(DocumentProblem::TooManyPages,
                                      "more than " + std::to_string(maxFaxPages) + " pages");
            }
            uint32_t width = 0;
            uint32_t height = 0;
            if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
                TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0) {
                throw DocumentRefused(DocumentProblem::DamagedDocument, pageText(m_pages.size()) + " has no size");
            }
            if (std::int64_t{width} * height > maxPicturePixels) {
                throw DocumentRefused(DocumentProblem::PictureTooLarge, pageText(m_pages.size()) + " is " +
                                                                            std::to_string(width) + "x" +
                                                                            std::to_string(height));
            }
            TiffPage page{TIFFCurrentDirectory(tiff.get()), QSize(int(width), int(height)), {}};
            bool fromResolution = false;
            page.inches = printedSize(tiff.get(), page.pixels, fromResolution);
            // Only a size the file itself states can be too large. A size from the assumed
            // resolution is no more than a guess and refuses nothing.
            if (fromResolution && !fitsA3(page.inches)) {
                throw DocumentRefused(DocumentProblem::PageTooLarge, pageText(m_pages.size()) + " is larger than A3");
            }
            m_pages.push_back(page);
        } while (TIFFReadDirectory(tiff.get()) == 1);
    }

    DocumentKind kind() const override { return DocumentKind::Tiff; }
    int pageCount() const override { return int(m_pages.size()); }
    // An index outside the list throws std::out_of_range; a negative one turns into a huge
    // unsigned value and does so too.
    QSizeF pageInches(int index) const override { return m_pages.at(std::size_t(index)).inches; }

    QImage renderGray(int index, const FaxLayout& layout) const override {
        const QuietLibtiff quiet;
        const TiffHandle tiff = open();
        const TiffPage& page = m_pages.at(std::size_t(index));
        // libtiff expects room for 1024 characters here. The text stays empty when
        // TIFFSetDirectory is the call that fails.
        char problem[1024] = {};
        TIFFRGBAImage reader{};
        if (TIFFSetDirectory(tiff.get(), page.directory) != 1 || TIFFRGBAImageOK(tiff.get(), problem) != 1 ||
            TIFFRGBAImageBegin(&reader, tiff.get(), 0, problem) != 1) {
            throw DocumentRefused(DocumentProblem::DamagedDocument, pageText(std::size_t(index)) + ": " + problem);
        }
        // Read in bands, so that a large page costs one byte a pixel and not four.
        reader.req_orientation = ORIENTATION_TOPLEFT;
        const int width = page.pixels.width();
        const int height = page.pixels.height();
        constexpr int bandRows = 64;
        // One band is reused for the whole page: at 1728 pixels wide it takes 1728 x 64 x 4 =
        // 442,368 bytes, whatever the height.
        std::vector<uint32_t> band(std::size_t(width) * bandRows);
        QImage gray(page.pixels, QImage::Format_Grayscale8);
        // A null image means its memory could not be had; the loop is then skipped and the page
        // refused below.
        bool complete = !gray.isNull();
        for (int top = 0; complete && top < height; top += bandRows) {
            // The last band may be shorter: 100 rows are read as 64 and then 36.
            const int rows = std::min(bandRows, height - top);
            reader.row_offset = top;
            reader.col_offset = 0;
            complete = TIFFRGBAImageGet(&reader, band.data(), uint32_t(width), uint32_t(rows)) == 1;
            for (int y = 0; complete && y < rows; ++y) {
                uchar* line = gray.scanLine(top + y);
                const uint32_t* rgba = band.data() + std::size_t(y) * std::size_t(width);
                for (int x = 0; x < width; ++x) {
                    const uint32_t p = rgba[x];
                    const int alpha = int(TIFFGetA(p));
                    // The weights add up to 1000, so white stays 255 and the result fits a byte.
                    const int luma = (int(TIFFGetR(p)) * 299 + int(TIFFGetG(p)) * 587 + int(TIFFGetB(p)) * 114) / 1000;
                    // Laid over white paper: an opaque pixel keeps its luma, and one with alpha 0
                    // becomes 255.
                    line[x] = uchar((luma * alpha + 255 * (255 - alpha)) / 255);
                }
            }
        }
        // Comes before the throw below, because TIFFRGBAImage has no destructor to release what
        // TIFFRGBAImageBegin allocated.
        TIFFRGBAImageEnd(&reader);
        if (!complete) {
            throw DocumentRefused(DocumentProblem::DamagedDocument, pageText(std::size_t(index)) + " does not decode");
        }
        return grayForLayout(std::move(gray), layout);
    }

private:
    TiffHandle open() const {
        TiffHandle tiff(TIFFOpen(m_path.constData(), "r"));
        if (!tiff) {
            throw DocumentRefused(DocumentProblem::DamagedDocument, "libtiff cannot read " + m_path.toStdString());
        }
        return tiff;
    }

    // Kept in the file system's encoding, since every rendering opens the file again.
    QByteArray m_path;
    std::vector<TiffPage> m_pages;
};

} // namespace

std::unique_ptr<Document> openTiff(const QString& path) {
    return std::make_unique<TiffDocument>(path);
}

} // namespace document
