#include "ui/Auto_UpGrade_Prg.h"

#include "platform/upgrader/AutoUpgrader.h"
#include "ui/Main_Prg.h"
#include "ui/Style.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <algorithm>

QPointer<TAuto_UpGrade_Form> Auto_UpGrade_Form;

namespace {

// Keeps the progress window as long as the component it was made for, as the component's child.
class WindowKeeper final : public QObject {
public:
    explicit WindowKeeper(QObject& component)
        : QObject(&component)
        , window(std::make_unique<TAuto_UpGrade_Form>()) {}
    const std::unique_ptr<TAuto_UpGrade_Form> window;
};

// The main window while it is on screen.
const TMain_Form* shownMainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (const auto* main = qobject_cast<const TMain_Form*>(window);
            main && main->isVisible() && !main->isMinimized())
            return main;
    }
    return nullptr;
}

QRect globalRect(const QWidget& widget) {
    return {widget.mapToGlobal(QPoint(0, 0)), widget.size()};
}

} // namespace

QPoint progressWindowPlace(const QSize& frame, const QRect& screen, const QRect& mainFrame, const QRect& keepClear) {
    constexpr int gap = 8;
    const auto onScreenX = [&](int x) {
        return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - frame.width()));
    };
    const auto onScreenY = [&](int y) {
        return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - frame.height()));
    };
    const int centredX = onScreenX(mainFrame.center().x() - frame.width() / 2);
    const int centredY = onScreenY(mainFrame.center().y() - frame.height() / 2);
    const QPoint beside[] = {
        {centredX, mainFrame.bottom() + 1 + gap},
        {centredX, mainFrame.top() - gap - frame.height()},
        {mainFrame.right() + 1 + gap, centredY},
        {mainFrame.left() - gap - frame.width(), centredY},
    };
    for (const QPoint& place : beside) {
        const QRect window(place, frame);
        if (screen.contains(window) && !window.intersects(mainFrame))
            return place;
    }
    const QPoint over[] = {
        {centredX, onScreenY(keepClear.bottom() + 1 + gap)},
        {centredX, onScreenY(keepClear.top() - gap - frame.height())},
    };
    for (const QPoint& place : over) {
        if (!QRect(place, frame).intersects(keepClear))
            return place;
    }
    // A screen too small for both: at least its lower edge, where the window system puts no menu.
    return {centredX, onScreenY(screen.bottom())};
}

TAuto_UpGrade_Form::TAuto_UpGrade_Form(QWidget* parent)
    // Single border: title bar with the system menu and the close box only; above every window.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
    , m_ui(std::make_unique<Ui::TAuto_UpGrade_Form>()) {
    // Impact has no free twin (and no Korean): a bold condensed face, Korean from Nanum.
    QFont::insertSubstitutions(QStringLiteral("Impact"),
                               {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("NanumGothic")});
    faxui::initUiResources();
    m_ui->setupUi(this);
    faxui::applySharedStyle(*this);
    faxui::raiseText(*m_ui->RzLabel11);
    setFixedSize(size());
    // Closing it only hides it; it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TAuto_UpGrade_Form::~TAuto_UpGrade_Form() = default;

void TAuto_UpGrade_Form::AutoUpgraderPro1Progress(QObject*, const QString&, qint64, qint64, qint64, qint64,
                                                  quint8 filePercent, quint8, double) {
    if (!isVisible()) {
        placeClearOfMainWindow();
        show();
        // Painted before the download goes on; other handlers may run in here.
        QApplication::processEvents();
    }
    m_ui->RzMeter1->setValue(std::clamp(int(filePercent), 0, 100));
}

void TAuto_UpGrade_Form::placeClearOfMainWindow() {
    const TMain_Form* main = shownMainWindow();
    if (!main || !main->screen())
        return;
    const Ui::TMain_Form& controls = *main->ui();
    const QRect keepClear = globalRect(*controls.eFax) | globalRect(*controls.eFile) | globalRect(*controls.btSend);
    // Not shown yet, this window's frame is unknown: the main window's says what the window
    // system adds.
    const QSize decoration = main->frameGeometry().size() - main->size();
    move(progressWindowPlace(size() + decoration, main->screen()->availableGeometry(), main->frameGeometry(),
                             keepClear));
}

void TAuto_UpGrade_Form::downloadEnded(const upgrader::UpgradeResult& result) {
    if (result.outcome != upgrader::UpgradeOutcome::Installed)
        hide();
}

void StartAutoUpgrade(upgrader::AutoUpgrader& component, const QString& infoUrl, const QString& versionNumber) {
    if (!Auto_UpGrade_Form) {
        // Until the program ends: the component lives as long as the program entry.
        Auto_UpGrade_Form = (new WindowKeeper(component))->window.get();
    }
    QObject::connect(&component, &upgrader::AutoUpgrader::progress, Auto_UpGrade_Form.data(),
                     &TAuto_UpGrade_Form::AutoUpgraderPro1Progress, Qt::UniqueConnection);
    // A download that ends without an install leaves no window behind; after an install the
    // program ends anyway.
    QObject::connect(&component, &upgrader::AutoUpgrader::finished, Auto_UpGrade_Form.data(),
                     &TAuto_UpGrade_Form::downloadEnded, Qt::UniqueConnection);
    component.setInfoFileUrl(infoUrl);
    component.setVersionNumber(versionNumber);
    component.checkForUpgrade();
}
