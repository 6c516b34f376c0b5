#pragma once
// A document that can be faxed: a PDF, a TIFF (each directory a page) or a picture (BMP, JPG,
// GIF: one page). Its kind is judged by its first bytes, never by its name. Opening it checks
// every limit before any page is rendered, so a refusal comes before the work.

#include "document/FaxFormat.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>

namespace document {

enum class DocumentKind { Pdf, Tiff, Bmp, Jpeg, Gif };

// "pdf", "tiff", "bmp", "jpeg", "gif".
std::string_view kindName(DocumentKind kind);
// The kind whose signature the bytes start with; 16 bytes are enough.
std::optional<DocumentKind> sniffKind(const QByteArray& head);

class Document {
public:
    virtual ~Document() = default;
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    virtual DocumentKind kind() const = 0;
    virtual int pageCount() const = 0;
    // The printed size of a page (0-based index), its own rotation applied.
    virtual QSizeF pageInches(int index) const = 0;
    // The page in shades of gray (Format_Grayscale8), exactly layout.content in size, turned when
    // the layout says so. Throws DocumentRefused when the page cannot be rendered.
    virtual QImage renderGray(int index, const FaxLayout& layout) const = 0;
};

// Opens the file and checks it: kind, page count (at most maxFaxPages), every page within A3
// (PDF, and TIFF pages that give a resolution), every picture or TIFF page at most
// maxPicturePixels, read from its header before any pixel is decoded. Throws DocumentRefused.
std::unique_ptr<Document> openDocument(const QString& path);

} // namespace document
