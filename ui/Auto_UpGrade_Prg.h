#pragma once
// The upgrade progress window and StartAutoUpgrade, which configures the auto-update component
// and starts its check at the beginning of the main window's creation steps.

#include "ui_Auto_UpGrade_Prg.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

namespace upgrader {
class AutoUpgrader;
struct UpgradeResult;
} // namespace upgrader

// Where the progress window (its frame of the given size) goes on a screen's free area: beside
// the main window's frame (below, above, right, left, in that order) where the screen has room,
// else over the main window but clear of its send controls (keepClear, the fax number, the file
// box with its button and the send button), so a long download never hides them.
QPoint progressWindowPlace(const QSize& frame, const QRect& screen, const QRect& mainFrame, const QRect& keepClear);

class TAuto_UpGrade_Form : public QWidget {
    Q_OBJECT

public:
    // A window of its own (not a child of another), fixed in size, above all others; centred on
    // the screen until it shows beside the main window.
    explicit TAuto_UpGrade_Form(QWidget* parent = nullptr);
    ~TAuto_UpGrade_Form() override;

    Ui::TAuto_UpGrade_Form* ui() const { return m_ui.get(); }

    // The component's progress event; only the current file's percentage is used. The first
    // report shows the window (again, after the user closed it) and paints it at once.
    void AutoUpgraderPro1Progress(QObject* sender, const QString& url, qint64 size, qint64 read, qint64 elapsedMs,
                                  qint64 remainingMs, quint8 filePercent, quint8 allPercent, double bytesPerSecond);

    // The check is over: hidden again unless a release was installed.
    void downloadEnded(const upgrader::UpgradeResult& result);

private:
    // Beside the shown main window (progressWindowPlace); where none shows, where it was.
    void placeClearOfMainWindow();

    std::unique_ptr<Ui::TAuto_UpGrade_Form> m_ui;
};

// The process-wide progress window: empty until StartAutoUpgrade first runs; then it lives, hidden
// until the first progress report, as long as the component it was created for.
extern QPointer<TAuto_UpGrade_Form> Auto_UpGrade_Form;

// Creates the window when it does not exist yet, makes its progress handler the component's,
// gives the component the information file's address and the program's version and starts the
// check, which goes on in the background.
void StartAutoUpgrade(upgrader::AutoUpgrader& component, const QString& infoUrl, const QString& versionNumber);
