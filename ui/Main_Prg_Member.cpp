// The member tab's two buttons: the registration window empty for a new member, or filled with
// the member's row for a profile change. The window is built for each use, shown modally and
// destroyed when it closes; a save hands the login back to this window.
#include "data/DB_Utils.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "ui/Main_Prg.h"
#include "ui/Member_Prg.h"

namespace {

const QString kNoMemberCaption = QStringLiteral("자료없음");
const QString kNoMemberText =
    QStringLiteral("[자료없음] 등록된 고객ID나 비밀번호를  다시한번 확인해보시기 바랍니다...");

} // namespace

MemberFormContext TMain_Form::memberFormContext() {
    return {m_context.dm1, [this](const QString& id, const QString& password) {
                m_ui->eID->setText(id);
                m_ui->ePW->setText(password);
                // What the label shows before any balance query.
                m_ui->Pay_Lavel->setText(QStringLiteral("0 "));
            }};
}

// The window has no parent widget (the application owns it, as a window of its own): a parent's
// style sheet in force before the form's font is set would stop its children inheriting "굴림체".
void TMain_Form::bt_NewGoGaekClick() {
    TMember_Form form(memberFormContext());
    form.exec();
}

void TMain_Form::AdvGlowButton2Click() {
    remotequery::Query& member = m_context.dm1.GoQ;
    OpenTable(member, QStringLiteral("GOGAEK"), QStringLiteral("G_COUNT"), QStringLiteral("*"),
              QStringLiteral("G_ID = ") + QuotedSql(m_ui->eID->text()) + QStringLiteral(" and G_PASS = ") +
                  QuotedSql(m_ui->ePW->text()),
              QString(), 1);
    // A failed open left the query closed: asking it for its rows throws, and no window opens.
    if (member.recordCount() == 0) {
        platform::infoBox(kNoMemberCaption, kNoMemberText);
        m_ui->eID->setFocus();
        return;
    }
    TMember_Form form(memberFormContext());
    Ui::TMember_Form& ui = *form.ui();
    ui.Dong_CBox->setChecked(true);
    ui.PC->setCurrentWidget(ui.TabSheet2);
    ui.eID->setText(member.fieldByName(QStringLiteral("G_ID")).asText());
    ui.eID->setEnabled(false);
    ui.btck->setVisible(false);
    const QString password = member.fieldByName(QStringLiteral("G_PASS")).asText();
    ui.ePW->setText(password);
    ui.ePW2->setText(password);
    ui.eGo->setText(member.fieldByName(QStringLiteral("G_NAME")).asText());
    ui.eHP->setText(member.fieldByName(QStringLiteral("G_HDP")).asText());
    ui.eEM->setText(member.fieldByName(QStringLiteral("G_EMAIL")).asText());
    ui.ePW->setFocus();
    // GoQ stays on the member's row while the window is shown; the window's closing closes it.
    form.exec();
}
