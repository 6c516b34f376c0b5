/*
 * Offers a BMP, JPEG or GIF file as a Document of one page. The constructor reads only the
 * picture's size and refuses what is unreadable or has too many pixels; the pixels themselves are
 * decoded in renderGray(), which opens the file again by its path. The file must therefore stay in
 * place as long as the object is used.
 */
#include "document/DocumentProblem.h"
#include "document/DocumentSources.h"

#include <QImageReader>

namespace document {
namespace {

// A second guard behind the pixel limit: a decoder that would allocate more than the header
// promised (four bytes a pixel at the limit) stops instead.
constexpr int allocationLimitMiB = int(maxPicturePixels * 4 / (1024 * 1024)) + 1;

// Any kind other than Bmp and Jpeg is read as GIF, so a new picture kind needs its own case here.
QByteArray formatOf(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::Bmp:
        return "bmp";
    case DocumentKind::Jpeg:
        return "jpeg";
    default:
        return "gif";
    }
}

class PictureDocument final : public Document {
public:
    PictureDocument(const QString& path, DocumentKind kind)
        : m_path(path)
        , m_kind(kind) {
        QImageReader reader(m_path, formatOf(m_kind));
        limit(reader);
        // size() comes without decoding the pixels. It is empty when the format cannot tell it,
        // which counts as damage.
        m_pixels = reader.size();
        if (!reader.canRead() || m_pixels.isEmpty()) {
            throw DocumentRefused(DocumentProblem::DamagedPicture,
                                  path.toStdString() + ": " + reader.errorString().toStdString());
        }
        // Multiplied in 64 bits, since 70000 x 70000 is 4.9 billion and would overflow an int.
        if (std::int64_t{m_pixels.width()} * m_pixels.height() > maxPicturePixels) {
            throw DocumentRefused(DocumentProblem::PictureTooLarge,
                                  std::to_string(m_pixels.width()) + "x" + std::to_string(m_pixels.height()));
        }
    }

    DocumentKind kind() const override { return m_kind; }
    int pageCount() const override { return 1; }
    // A picture of 1920 x 1080 pixels counts as 20 x 11.25 inches.
    QSizeF pageInches(int) const override { return QSizeF(m_pixels) / assumedPictureDpi; }

    // The picture is scaled before it is turned, so a turned layout has its content size swapped
    // back. The two sides scale separately, because a fax pixel is not square.
    QImage renderGray(int, const FaxLayout& layout) const override {
        QImageReader reader(m_path, formatOf(m_kind));
        limit(reader);
        // The JPEG decoder shrinks while it decodes; the others decode whole and then shrink.
        reader.setScaledSize(layout.turned ? layout.content.transposed() : layout.content);
        QImage image = reader.read();
        if (image.isNull()) {
            throw DocumentRefused(DocumentProblem::DamagedPicture,
                                  m_path.toStdString() + ": " + reader.errorString().toStdString());
        }
        return grayForLayout(std::move(image), layout);
    }

private:
    static void limit(QImageReader& reader) { reader.setAllocationLimit(allocationLimitMiB); }

    QString m_path;
    DocumentKind m_kind;
    QSize m_pixels;
};

} // namespace

std::unique_ptr<Document> openPicture(const QString& path, DocumentKind kind) {
    return std::make_unique<PictureDocument>(path, kind);
}

} // namespace document
