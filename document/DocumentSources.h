#pragma once
// The three readers behind openDocument, one per family of files. Internal to the room.

#include "document/Document.h"

namespace document {

std::unique_ptr<Document> openPdf(const QString& path);
std::unique_ptr<Document> openTiff(const QString& path);
std::unique_ptr<Document> openPicture(const QString& path, DocumentKind kind);

// Shared by the readers: the image scaled to the layout, turned when it says so, in shades of
// gray, transparent parts white.
QImage grayForLayout(QImage image, const FaxLayout& layout);

} // namespace document
