#pragma once
// A fax job's documents, checked together and rendered page by page into one fax file. Only one
// page is in memory at a time, whatever the number of pages.

#include "document/Document.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace document {

using Documents = std::vector<std::unique_ptr<Document>>;

// Opens every file (openDocument) and checks that the pages together are at most maxFaxPages.
// Throws DocumentRefused.
Documents openFaxDocuments(const QStringList& paths);

int totalPages(const Documents& documents);

// Writes every page of the documents, in order, into one TIFF Class F file at target (whole or
// not at all), calling pageDone(page, pages) after each page. Throws DocumentRefused.
void writeFaxFile(const Documents& documents, const QString& target,
                  const std::function<void(int page, int pages)>& pageDone);

} // namespace document
