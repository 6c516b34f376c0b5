#include "document/FaxFile.h"

#include "document/DocumentProblem.h"
#include "document/FaxPage.h"
#include "document/FaxTiffWriter.h"

#include <numeric>

namespace document {

Documents openFaxDocuments(const QStringList& paths) {
    Documents documents;
    int pages = 0;
    for (const QString& path : paths) {
        documents.push_back(openDocument(path));
        pages += documents.back()->pageCount();
        if (pages > maxFaxPages) {
            throw DocumentRefused(DocumentProblem::TooManyPages,
                                  "the job has more than " + std::to_string(maxFaxPages) + " pages");
        }
    }
    return documents;
}

int totalPages(const Documents& documents) {
    return std::accumulate(documents.begin(), documents.end(), 0,
                           [](int sum, const std::unique_ptr<Document>& d) { return sum + d->pageCount(); });
}

void writeFaxFile(const Documents& documents, const QString& target,
                  const std::function<void(int page, int pages)>& pageDone) {
    const int pages = totalPages(documents);
    FaxTiffWriter writer(target, pages);
    int page = 0;
    for (const auto& document : documents) {
        for (int i = 0; i < document->pageCount(); ++i) {
            writer.addPage(renderFaxPage(*document, i));
            pageDone(++page, pages);
        }
    }
    writer.commit();
}

} // namespace document
