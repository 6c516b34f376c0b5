#pragma once
// The program's main window: header strip, the fax / history / registration tabs and the status
// bar. Controls are reached through ui() under their form names (ui()->eID, ui()->btSend); the
// handlers of each feature live in Main_Prg.cpp next to the two this file starts with.

#include "ui/FieldColumnsModel.h"
#include "ui_Main_Prg.h"

#include <QString>
#include <QWidget>
#include <memory>

class QAction;
class QTableView;

// Texts of the window that come from the program's settings.
struct MainWindowTexts {
    QString company = QStringLiteral("Tavrel");
    QString web = QStringLiteral("www.example.com");
    QString supportPhone = QStringLiteral("02-000-0000");
    QString bankName = QStringLiteral("은행");
    QString bankAccount = QStringLiteral("000-00-000000");
    QString accountHolder = QStringLiteral("Tavrel");
};

class TMain_Form : public QWidget {
    Q_OBJECT

public:
    explicit TMain_Form(const MainWindowTexts& texts = {}, QWidget* parent = nullptr);
    ~TMain_Form() override;

    Ui::TMain_Form* ui() const { return m_ui.get(); }
    // The folder button at the right end of eFile.
    QAction* eFileButton() const { return m_eFileButton; }
    // The column set shown by one of the three grids (RzDBGrid4, RzDBGrid2, RzDBGrid3); attach the
    // query's result model with setSourceModel().
    faxui::FieldColumnsModel& gridColumns(const QTableView& grid);

    void Close_ButtonClick();
    void eFileButtonClick();

    // The single filter of the attachment dialog.
    static const QString kPictureFilter;

private:
    void showSettingTexts(const MainWindowTexts& texts);

    std::unique_ptr<Ui::TMain_Form> m_ui;
    QAction* m_eFileButton = nullptr;
    faxui::FieldColumnsModel* m_sendHistoryColumns = nullptr;
    faxui::FieldColumnsModel* m_sendSummaryColumns = nullptr;
    faxui::FieldColumnsModel* m_depositColumns = nullptr;
};
