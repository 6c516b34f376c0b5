#pragma once
// The pages of a fax as they will be transmitted, one at a time: a modal window over the main
// window that asks its page source for each page it shows and shows the source's Korean reason in
// place of a page that could not be made. Pages are shown with their true shape (fax rows are
// taller than wide, report/FaxPage.h), fitted to the window or at a chosen zoom.
//
// Keys: PageUp/PageDown, Home/End for the pages, + and - for the zoom, Esc closes. Ctrl with the
// mouse wheel zooms; the wheel alone scrolls the page.

#include "ui_PagePreviewDialog.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <memory>

namespace report {
class PageSource;
}

namespace faxui {

class PagePreviewDialog final : public QDialog {
    Q_OBJECT

public:
    // Shows the first page. The source must outlive the dialog.
    explicit PagePreviewDialog(report::PageSource& pages, QWidget* parent = nullptr);
    ~PagePreviewDialog() override;

    Ui::PagePreviewDialog* ui() const { return m_ui.get(); }

    int currentPage() const { return m_index; } // from 0
    // The scale of the shown page against its true size: 1 at 100 %.
    double zoom() const;
    bool fitsWindow() const { return m_fit; }

    void showPage(int index); // clamped to the pages there are
    void showFirstPage() { showPage(0); }
    void showPreviousPage() { showPage(m_index - 1); }
    void showNextPage() { showPage(m_index + 1); }
    void showLastPage();
    void zoomToFit();
    void zoomToActualSize();
    void zoomIn();
    void zoomOut();

    static const QString kLoading;
    static const QString kNoPages;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pageReady(int index, const QImage& page);
    void pageFailed(int index, const QString& reason);
    void setZoom(double zoom);
    double fitZoom() const;
    void showState();

    std::unique_ptr<Ui::PagePreviewDialog> m_ui;
    report::PageSource& m_pages;
    int m_index = 0;
    bool m_asked = false; // whether page m_index has been asked for
    QImage m_page;        // the shown page, null while it is asked for or when it failed
    QString m_notice;     // shown instead of a page: loading, the source's reason, no pages
    bool m_fit = true;
    double m_zoom = 1.0;
};

} // namespace faxui
