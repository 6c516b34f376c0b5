#include "ui/Style.h"

#include <QFile>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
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

void applySharedStyle(QWidget& window) {
    window.setAttribute(Qt::WA_StyledBackground);
    window.setStyleSheet(sharedStyleSheet());
}

void finishFixedWindow(QWidget& window, QLabel& headerTitle) {
    applySharedStyle(window);
    window.setFixedSize(window.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    raiseText(headerTitle);
}

} // namespace faxui
