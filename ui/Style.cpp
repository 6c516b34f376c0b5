#include "ui/Style.h"

#include <QFile>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QWidget>

// Q_INIT_RESOURCE may not sit in a namespace.
static void registerUiResources() {
    Q_INIT_RESOURCE(ui_resources);
}

namespace faxui {

void initUiResources() {
    registerUiResources();
}

void installKoreanFontFallbacks() {
    // GulimChe is monospaced (6 px per half-width character at 9 pt): NanumGothicCoding keeps that.
    const QStringList gulimChe{"NanumGothicCoding", "Baekmuk Gulim", "NanumGothic"};
    const QStringList gulim{"NanumGothic", "Baekmuk Gulim"};
    QFont::insertSubstitutions(QStringLiteral("굴림체"), gulimChe);
    QFont::insertSubstitutions(QStringLiteral("GulimChe"), gulimChe);
    QFont::insertSubstitutions(QStringLiteral("굴림"), gulim);
    QFont::insertSubstitutions(QStringLiteral("Gulim"), gulim);
}

QString sharedStyleSheet() {
    initUiResources();
    QFile file(QStringLiteral(":/ui/style.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void raiseText(QLabel& label) {
    auto* highlight = new QGraphicsDropShadowEffect(&label);
    highlight->setColor(Qt::white);
    highlight->setOffset(1, 1);
    highlight->setBlurRadius(0);
    label.setGraphicsEffect(highlight);
}

namespace {

// The flat frame of a caption cell: the frame line (#8AA5DD) comes from the style sheet; just
// inside it a highlight (white) along the top and left and a shadow (#CACACA) along the bottom
// and right, which a style sheet cannot draw as a second ring.
class CaptionCellFrame final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        auto* cell = static_cast<QLabel*>(watched);
        static_cast<QObject*>(cell)->event(event);                // the cell as the style sheet draws it
        const QRect inside = cell->rect().adjusted(1, 1, -1, -1); // inside the frame line
        if (inside.width() < 1 || inside.height() < 1)
            return true;
        QPainter painter(cell);
        painter.setPen(QColor(Qt::white));
        painter.drawLine(inside.topLeft(), inside.topRight());
        painter.drawLine(inside.topLeft(), inside.bottomLeft());
        painter.setPen(QColor(0xCA, 0xCA, 0xCA));
        painter.drawLine(inside.bottomLeft() + QPoint(1, 0), inside.bottomRight());
        painter.drawLine(inside.topRight() + QPoint(0, 1), inside.bottomRight());
        return true;
    }
};

void frameCaptionCells(QWidget& window) {
    auto* frame = new CaptionCellFrame(&window);
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->property("cell").toString() == QLatin1String("caption"))
            label->installEventFilter(frame);
    }
}

} // namespace

void applySharedStyle(QWidget& window) {
    window.setAttribute(Qt::WA_StyledBackground);
    window.setStyleSheet(sharedStyleSheet());
    frameCaptionCells(window);
}

void finishFixedWindow(QWidget& window, QLabel& headerTitle) {
    applySharedStyle(window);
    window.setFixedSize(window.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    raiseText(headerTitle);
}

} // namespace faxui
