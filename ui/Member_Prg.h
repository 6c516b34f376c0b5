#pragma once
// The registration window: the service terms, then the member data. Opened modally from the main
// window's member tab, empty for a new member or filled for a profile change (see
// Main_Prg_Member.cpp). Saving adds or updates the member row, hands the saved login back to the
// main window and closes. Controls are reached through ui() under their form names.

#include "ui_Member_Prg.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class TDM1;

struct MemberFormContext {
    TDM1& dm1; // Temp_Q1 for the checks and statements, GoQ for the profile row, SVQ1 for the prices
    // Runs after a completed save with the saved ID and password.
    std::function<void(const QString& id, const QString& password)> loginSaved;
};

class TMember_Form : public QDialog {
    Q_OBJECT

public:
    explicit TMember_Form(MemberFormContext context, QWidget* parent = nullptr);
    ~TMember_Form() override;

    Ui::TMember_Form* ui() const { return m_ui.get(); }
    // Profile mode: the ID box is disabled (and nothing enables it again).
    bool isProfileMode() const { return !m_ui->eID->isEnabled(); }

    // Key preview: sees every key pressed in this window before the focused control. True when it
    // used the key up.
    bool FormKeyDown(const QKeyEvent& key);
    void Close_ButtonClick();
    // Runs however the window closes; never refuses.
    void FormCloseQuery();
    void BT_NextClick();
    void btckClick();
    void Pro_Button1Click();

    // The wording of the terms page.
    static const QString kServiceTerms;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // A message, then the focus to the control it is about (for a rejected input: the one at fault).
    static void boxThenFocus(const QString& caption, const QString& text, QWidget& focus);
    // Each box of a sized column takes at most that column's bytes.
    void limitBoxesToTheirColumns();
    bool inputsAccepted();
    bool idIsTaken(const QString& fields);
    void showBasicFaxPrice();
    std::optional<QString> insertStatement();

    MemberFormContext m_context;
    std::unique_ptr<Ui::TMember_Form> m_ui;
};
