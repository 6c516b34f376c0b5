#include "ui/Auto_UpGrade_Prg.h"

#include "platform/upgrader/AutoUpgrader.h"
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

} // namespace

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
        show();
        // Painted before the download goes on; other handlers may run in here.
        QApplication::processEvents();
    }
    m_ui->RzMeter1->setValue(std::clamp(int(filePercent), 0, 100));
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
