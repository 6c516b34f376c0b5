#include "document/Document.h"

#include "document/DocumentProblem.h"
#include "document/DocumentSources.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTransform>
#include <array>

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
    image = image.convertToFormat(QImage::Format_Grayscale8);
    if (layout.turned) {
        image = image.transformed(QTransform().rotate(-90));
    }
    return image;
}

} // namespace document
