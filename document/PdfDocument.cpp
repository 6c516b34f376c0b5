/*
 * Reads a PDF through Poppler and offers it as a Document with sizes in inches and gray page
 * images. The constructor does all the checking: it refuses a file that is unreadable, locked,
 * empty, too long or has a page beyond A3, and stores each page's size on the way. pageCount() and
 * pageInches() answer from those stored sizes, and renderGray() goes back to Poppler for the
 * pixels of one page.
 */
#include "document/DocumentProblem.h"
#include "document/DocumentSources.h"

#include <poppler-qt6.h>
#include <vector>

namespace document {
namespace {

constexpr double pointsPerInch = 72;

// Poppler reports damage on stderr as it reads; the refusal says it once, in the member's words.
void quietPoppler(const QString&, const QVariant&) {}

class PdfDocument final : public Document {
public:
    explicit PdfDocument(const QString& path) {
        // Set before load(), which may already report damage. The function is Poppler's for the
        // whole process, not for this document alone.
        Poppler::setDebugErrorFunction(&quietPoppler, QVariant());
        m_pdf = Poppler::Document::load(path);
        if (!m_pdf) {
            throw DocumentRefused(DocumentProblem::DamagedDocument, "poppler cannot read " + path.toStdString());
        }
        if (m_pdf->isLocked()) {
            throw DocumentRefused(DocumentProblem::PasswordProtected, path.toStdString() + " needs a password");
        }
        const int pages = m_pdf->numPages();
        if (pages < 1) {
            throw DocumentRefused(DocumentProblem::DamagedDocument, path.toStdString() + " holds no page");
        }
        if (pages > maxFaxPages) {
            throw DocumentRefused(DocumentProblem::TooManyPages, std::to_string(pages) + " pages");
        }
        // Text is drawn without smoothing: sharp glyph edges stay sharp through the black-and-white
        // step, where smoothed ones would turn into speckle.
        m_pdf->setRenderHint(Poppler::Document::Antialiasing, false);
        m_pdf->setRenderHint(Poppler::Document::TextAntialiasing, false);
        m_pdf->setPaperColor(Qt::white);
        // Every page is looked at before the document counts as open, so a bad last page is
        // refused before the first one is rendered.
        for (int i = 0; i < pages; ++i) {
            const std::unique_ptr<Poppler::Page> page = m_pdf->page(i);
            if (!page) {
                throw DocumentRefused(DocumentProblem::DamagedDocument,
                                      "page " + std::to_string(i + 1) + " is missing");
            }
            // Poppler gives sizes in points: 595 x 842 becomes 8.26 x 11.69 inches. An empty size
            // must be refused here, because faxLayout() and renderGray() divide by these values.
            const QSizeF inches = page->pageSizeF() / pointsPerInch;
            if (inches.isEmpty()) {
                throw DocumentRefused(DocumentProblem::DamagedDocument,
                                      "page " + std::to_string(i + 1) + " has no size");
            }
            if (!fitsA3(inches)) {
                throw DocumentRefused(DocumentProblem::PageTooLarge,
                                      "page " + std::to_string(i + 1) + " is larger than A3");
            }
            m_inches.push_back(inches);
        }
    }

    DocumentKind kind() const override { return DocumentKind::Pdf; }
    int pageCount() const override { return int(m_inches.size()); }
    // at() throws std::out_of_range for an index outside the document.
    QSizeF pageInches(int index) const override { return m_inches.at(std::size_t(index)); }

    QImage renderGray(int index, const FaxLayout& layout) const override {
        const std::unique_ptr<Poppler::Page> page = m_pdf->page(index);
        const QSizeF inches = pageInches(index);
        // layout.content is the size after the turn, while Poppler draws the page before it, so
        // width and height are swapped back. The two resolutions differ because fax pixels are not
        // square: A4 landscape has content 1687 x 2292 and is drawn 2292 x 1687, at about 196 dpi
        // across and 204 down, which the turn then exchanges.
        const QSize upright = layout.turned ? layout.content.transposed() : layout.content;
        QImage image =
            page ? page->renderToImage(upright.width() / inches.width(), upright.height() / inches.height()) : QImage();
        // A page that has gone missing and one that fails to draw both end up as a null image and
        // share this refusal.
        if (image.isNull()) {
            throw DocumentRefused(DocumentProblem::DamagedDocument,
                                  "page " + std::to_string(index + 1) + " does not render");
        }
        return grayForLayout(std::move(image), layout);
    }

private:
    std::unique_ptr<Poppler::Document> m_pdf;
    std::vector<QSizeF> m_inches;
};

} // namespace

std::unique_ptr<Document> openPdf(const QString& path) {
    return std::make_unique<PdfDocument>(path);
}

} // namespace document
