#include "ui/PagePreviewDialog.h"

#include "report/FaxPage.h"
#include "report/PageSource.h"
#include "ui/Style.h"

#include <QKeySequence>
#include <QPixmap>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>

namespace faxui {

const QString PagePreviewDialog::kLoading = QStringLiteral("페이지를 불러오는 중입니다...");
const QString PagePreviewDialog::kNoPages = QStringLiteral("보여 줄 페이지가 없습니다.");

namespace {

// The zoom steps of + and -, from a whole page on a small screen to the fax's finest detail.
constexpr std::array kZoomSteps{0.1, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};

void bindKeys(QWidget& window, std::initializer_list<QKeySequence> keys, auto&& action) {
    for (const QKeySequence& key : keys)
        QObject::connect(new QShortcut(key, &window), &QShortcut::activated, &window, action);
}

} // namespace

PagePreviewDialog::PagePreviewDialog(report::PageSource& pages, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PagePreviewDialog>())
    , m_pages(pages) {
    m_ui->setupUi(this);
    applySharedStyle(*this);
    // The page lies on a grey desk, as in a print preview.
    m_ui->saPage->setStyleSheet(QStringLiteral("QScrollArea#saPage { background: #8C9BB0; border: 1px solid #8AA5DD; }"
                                               "QLabel#lbImage { background: #8C9BB0; color: white; }"));
    m_ui->saPage->viewport()->installEventFilter(this);
    m_ui->saPage->setFocus(); // not a button: a focused button is drawn lit

    connect(m_ui->btFirstPage, &QPushButton::clicked, this, &PagePreviewDialog::showFirstPage);
    connect(m_ui->btPreviousPage, &QPushButton::clicked, this, &PagePreviewDialog::showPreviousPage);
    connect(m_ui->btNextPage, &QPushButton::clicked, this, &PagePreviewDialog::showNextPage);
    connect(m_ui->btLastPage, &QPushButton::clicked, this, &PagePreviewDialog::showLastPage);
    connect(m_ui->btZoomIn, &QPushButton::clicked, this, &PagePreviewDialog::zoomIn);
    connect(m_ui->btZoomOut, &QPushButton::clicked, this, &PagePreviewDialog::zoomOut);
    connect(m_ui->btFitPage, &QPushButton::clicked, this, &PagePreviewDialog::zoomToFit);
    connect(m_ui->btActualSize, &QPushButton::clicked, this, &PagePreviewDialog::zoomToActualSize);
    connect(m_ui->btClose, &QPushButton::clicked, this, &QDialog::reject);
    // Shortcuts rather than key handlers: the scroll area would take PageUp, PageDown, Home and End.
    bindKeys(*this, {QKeySequence(Qt::Key_PageDown)}, [this] { showNextPage(); });
    bindKeys(*this, {QKeySequence(Qt::Key_PageUp)}, [this] { showPreviousPage(); });
    bindKeys(*this, {QKeySequence(Qt::Key_Home)}, [this] { showFirstPage(); });
    bindKeys(*this, {QKeySequence(Qt::Key_End)}, [this] { showLastPage(); });
    bindKeys(*this, {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal), QKeySequence::ZoomIn},
             [this] { zoomIn(); });
    bindKeys(*this, {QKeySequence(Qt::Key_Minus), QKeySequence::ZoomOut}, [this] { zoomOut(); });

    connect(&m_pages, &report::PageSource::pageReady, this, &PagePreviewDialog::pageReady);
    connect(&m_pages, &report::PageSource::pageFailed, this, &PagePreviewDialog::pageFailed);
    showPage(0);
}

PagePreviewDialog::~PagePreviewDialog() = default;

double PagePreviewDialog::zoom() const {
    return m_fit && !m_page.isNull() ? fitZoom() : m_zoom;
}

void PagePreviewDialog::showPage(int index) {
    const int count = m_pages.pageCount();
    if (count == 0) {
        m_notice = kNoPages;
        showState();
        return;
    }
    index = std::clamp(index, 0, count - 1);
    if (m_asked && index == m_index)
        return;
    m_asked = true;
    m_index = index;
    m_page = QImage();
    m_notice = kLoading;
    showState();
    m_pages.requestPage(index);
}

void PagePreviewDialog::showLastPage() {
    showPage(m_pages.pageCount() - 1);
}

void PagePreviewDialog::pageReady(int index, const QImage& page) {
    if (index != m_index) // an answer for a page the member has already left
        return;
    m_page = page;
    m_notice.clear();
    showState();
}

void PagePreviewDialog::pageFailed(int index, const QString& reason) {
    if (index != m_index)
        return;
    m_page = QImage();
    m_notice = QStringLiteral("이 페이지를 만들 수 없습니다.\n%1").arg(reason);
    showState();
}

void PagePreviewDialog::zoomToFit() {
    m_fit = true;
    showState();
}

void PagePreviewDialog::zoomToActualSize() {
    setZoom(1.0);
}

void PagePreviewDialog::zoomIn() {
    const double now = zoom();
    const auto* next = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), now + 1e-6);
    setZoom(next == kZoomSteps.end() ? kZoomSteps.back() : *next);
}

void PagePreviewDialog::zoomOut() {
    const double now = zoom();
    const auto* below = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), now - 1e-6);
    setZoom(below == kZoomSteps.begin() ? kZoomSteps.front() : *(below - 1));
}

void PagePreviewDialog::setZoom(double zoom) {
    if (!m_fit && zoom == m_zoom)
        return;
    m_fit = false;
    m_zoom = zoom;
    showState();
}

double PagePreviewDialog::fitZoom() const {
    const QSize page = report::squarePixelSize(m_page);
    const QSize room = m_ui->saPage->viewport()->size() - QSize(16, 16); // a margin of desk around it
    if (page.isEmpty() || room.isEmpty())
        return 1.0;
    return std::min(static_cast<double>(room.width()) / page.width(),
                    static_cast<double>(room.height()) / page.height());
}

void PagePreviewDialog::showState() {
    const int count = m_pages.pageCount();
    m_ui->lbPage->setText(QStringLiteral("%1 / %2 페이지").arg(count > 0 ? m_index + 1 : 0).arg(count));
    m_ui->btFirstPage->setEnabled(m_index > 0);
    m_ui->btPreviousPage->setEnabled(m_index > 0);
    m_ui->btNextPage->setEnabled(m_index + 1 < count);
    m_ui->btLastPage->setEnabled(m_index + 1 < count);
    m_ui->btFitPage->setChecked(m_fit);
    const double shownZoom = zoom();
    m_ui->lbZoom->setText(QStringLiteral("%1%").arg(std::lround(shownZoom * 100)));
    m_ui->btZoomIn->setEnabled(shownZoom < kZoomSteps.back() - 1e-6);
    m_ui->btZoomOut->setEnabled(shownZoom > kZoomSteps.front() + 1e-6);
    if (m_page.isNull()) {
        m_ui->lbImage->setPixmap(QPixmap());
        m_ui->lbImage->setText(m_notice);
        return;
    }
    const QSize shown = report::squarePixelSize(m_page) * shownZoom;
    m_ui->lbImage->setPixmap(QPixmap::fromImage(
        m_page.scaled(shown.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

bool PagePreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->saPage->viewport()) {
        if (event->type() == QEvent::Resize && m_fit && !m_page.isNull())
            showState();
        if (event->type() == QEvent::Wheel) {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                if (wheel->angleDelta().y() > 0)
                    zoomIn();
                else if (wheel->angleDelta().y() < 0)
                    zoomOut();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace faxui
