#include "document/Document.h"

#include "document/DocumentProblem.h"
#include "document/DocumentSources.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>

namespace document {
namespace {

struct Signature {
    std::string_view bytes;
    DocumentKind kind;
};

constexpr std::array<Signature, 7> kSignatures{{
    {"%PDF-", DocumentKind::Pdf},
    {{"II*\0", 4}, DocumentKind::Tiff},
    {{"MM\0*", 4}, DocumentKind::Tiff},
    {"BM", DocumentKind::Bmp},
    {"\xFF\xD8\xFF", DocumentKind::Jpeg},
    {"GIF87a", DocumentKind::Gif},
    {"GIF89a", DocumentKind::Gif},
}};

// A name that promises one of the five kinds makes a content that is none of them a different
// complaint: the member picked what looks like the right file.
bool namedLikeADocument(const QString& path) {
    static const QStringList suffixes{"pdf", "tif", "tiff", "bmp", "jpg", "jpeg", "gif"};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

// Qt's own conversion to Format_Grayscale8 takes a colour's luminance in linear light (sRGB with
// the D50 white of ICC profiles), through a colour transform for every pixel: it costs as much as
// rendering the page. These tables give the same shades (within one step) at a look-up a channel
// and one back; a gray, as nearly every pixel of a letter is, is its own shade.
class LuminanceTables {
public:
    static const LuminanceTables& get() {
        static const LuminanceTables tables;
        return tables;
    }

    uchar shade(QRgb rgb) const {
        const int r = qRed(rgb);
        const int g = qGreen(rgb);
        const int b = qBlue(rgb);
        if (r == g && g == b) {
            return uchar(r);
        }
        return m_shade[m_red[r] + m_green[g] + m_blue[b]];
    }

private:
    // Linear light in fixed point: one channel's share of white is at most this.
    static constexpr double linearWhite = 65535;

    static double toLinear(double shade) {
        const double v = shade / 255;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }

    LuminanceTables() {
        constexpr double red = 0.2225045;
        constexpr double green = 0.7168786;
        constexpr double blue = 0.0606169;
        for (int v = 0; v < 256; ++v) {
            const double light = toLinear(v) * linearWhite;
            m_red[std::size_t(v)] = quint32(std::lround(red * light));
            m_green[std::size_t(v)] = quint32(std::lround(green * light));
            m_blue[std::size_t(v)] = quint32(std::lround(blue * light));
        }
        // Each shade from the light halfway below it to the light halfway above it.
        std::size_t from = 0;
        for (int s = 0; s < 255; ++s) {
            const auto to = std::size_t(std::lround(toLinear(s + 0.5) * linearWhite));
            std::fill(m_shade.begin() + std::ptrdiff_t(from), m_shade.begin() + std::ptrdiff_t(to), uchar(s));
            from = to;
        }
        std::fill(m_shade.begin() + std::ptrdiff_t(from), m_shade.end(), uchar(255));
    }

    std::array<quint32, 256> m_red{};
    std::array<quint32, 256> m_green{};
    std::array<quint32, 256> m_blue{};
    // The three rounded shares may add up to a little more than white.
    std::array<uchar, std::size_t(linearWhite) + 3> m_shade{};
};

QImage grayOf(const QImage& image) {
    if (image.format() != QImage::Format_RGB32) {
        return image.convertToFormat(QImage::Format_Grayscale8);
    }
    QImage gray(image.size(), QImage::Format_Grayscale8);
    if (gray.isNull()) {
        return gray;
    }
    const LuminanceTables& tables = LuminanceTables::get();
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = gray.scanLine(y);
        // A line of grays only (red, green and blue alike) is its blue channel; both loops run
        // many pixels at a time.
        QRgb colour = 0;
        for (int x = 0; x < width; ++x) {
            colour |= (in[x] ^ (in[x] >> 8)) & 0xFFFF;
        }
        if (colour == 0) {
            for (int x = 0; x < width; ++x) {
                out[x] = uchar(in[x]);
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            out[x] = tables.shade(in[x]);
        }
    }
    return gray;
}

} // namespace

std::string_view kindName(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::Pdf:
        return "pdf";
    case DocumentKind::Tiff:
        return "tiff";
    case DocumentKind::Bmp:
        return "bmp";
    case DocumentKind::Jpeg:
        return "jpeg";
    case DocumentKind::Gif:
        return "gif";
    }
    return "unknown";
}

std::optional<DocumentKind> sniffKind(const QByteArray& head) {
    for (const Signature& s : kSignatures) {
        if (head.startsWith(QByteArrayView(s.bytes.data(), qsizetype(s.bytes.size())))) {
            return s.kind;
        }
    }
    return std::nullopt;
}

std::unique_ptr<Document> openDocument(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        throw DocumentRefused(DocumentProblem::Unreadable, "cannot open " + path.toStdString());
    }
    const std::optional<DocumentKind> kind = sniffKind(file.read(16));
    file.close();
    if (!kind) {
        throw DocumentRefused(namedLikeADocument(path) ? DocumentProblem::ContentNotAsNamed
                                                       : DocumentProblem::UnknownContent,
                              path.toStdString() + " starts like no PDF, TIFF, BMP, JPG or GIF");
    }
    switch (*kind) {
    case DocumentKind::Pdf:
        return openPdf(path);
    case DocumentKind::Tiff:
        return openTiff(path);
    default:
        return openPicture(path, *kind);
    }
}

QImage grayForLayout(QImage image, const FaxLayout& layout) {
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = std::move(flat);
    }
    // Scaled before the turn, so that the turn moves the smaller image.
    const QSize upright = layout.turned ? layout.content.transposed() : layout.content;
    if (image.size() != upright) {
        image = image.scaled(upright, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image = grayOf(image);
    if (layout.turned) {
        image = image.transformed(QTransform().rotate(-90));
    }
    return image;
}

} // namespace document
