// The send handler of the main window: checks the login against the member table, the inputs and
// the balance, hands the fax to the gateway and, once the gateway has accepted it, charges the
// member and records the send in one atomic execute.
#include "data/DB_Utils.h"
#include "data/DM1_Prg.h"
#include "gateway/GatewayClient.h"
#include "platform/dialogs/Dialogs.h"
#include "shell/PageCount.h"
#include "ui/Main_Prg.h"

#include <QFileInfo>
#include <QPushButton>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

const QString kMemberCaption = QStringLiteral("회원정보");
const QString kNoLoginText = QStringLiteral("[회원정보없음] 신규회원 가입을 하시기바랍니다...");
const QString kNoMemberText = QStringLiteral("[회원정보없음] 회원정보가 없습니다. 먼저 회원정보를 입력하시기바랍니다.");
const QString kInputCaption = QStringLiteral("자료입력요망");
const QString kNoFaxNumberText = QStringLiteral("받는팩스 번호를 입력하시기바랍니다.");
const QString kNoFileText = QStringLiteral("첨부파일을 지정하시기바랍니다...");
const QString kLowBalanceCaption = QStringLiteral("실패");
const QString kFileMissingCaption = QStringLiteral("파일없음");
const QString kFileMissingText = QStringLiteral("첨부파일이 없습니다. 다시한번 확인해보시기바랍니다..");
const QString kRefusedCaption = QStringLiteral("전송실패");
const QString kRefusedText =
    QStringLiteral("[실패] 인터넷팩스를 서버 장애가 생겼습니다.. 잠시후에 다시 사용하시기바랍니다.");
const QString kSentCaption = QStringLiteral("전송완료");
const QString kSentText = QStringLiteral("[성공] 인터넷팩스를 발송완료 했습니다..");

QString lowBalanceText(const QString& supportPhone) {
    return QStringLiteral("잔액이 부족합니다.. 고객지원센터 ☏ ") + supportPhone + QStringLiteral("으로 전화주세요..");
}

// Halves go to the even neighbour, whatever rounding mode the floating-point unit is in.
double roundHalfToEven(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

// What one send costs, the same whole number in the charge and in the send row: the member's fax
// price rounded to a whole number, times the pages. Only a command-line send sets PageCount; an
// interactive send leaves it at 0 and is one page, so that it is not free. A charge the server
// would not take (negative, or beyond a 32-bit integer) is refused before anything is sent.
std::int32_t chargeOfThisSend(double unitPrice) {
    const std::int32_t pages = PageCount == 0 ? 1 : PageCount;
    const double charge = roundHalfToEven(unitPrice) * pages;
    if (!(charge >= 0 && charge <= std::numeric_limits<std::int32_t>::max()))
        throw std::range_error(
            QStringLiteral("이 팩스의 요금(단가 %1 × %2쪽)이 0부터 2147483647까지의 범위를 벗어나 팩스를 보내지 "
                           "않았습니다. 고객지원센터에 팩스 단가를 확인하시기바랍니다.")
                .arg(QString::number(unitPrice, 'g', 15), QString::number(pages))
                .toStdString());
    return static_cast<std::int32_t>(charge);
}

// One run of the handler holds the send button: disabled until the run ends, however it ends, so
// that a second press delivered meanwhile (a double click, inside the event loop of one of the
// run's boxes) neither sends nor charges again. A run inside a run leaves the button as it found
// it. Disabling passes the button's focus on; at the end the focus goes to the box the run named,
// else back to the button if it had it.
class SendButtonHold {
public:
    explicit SendButtonHold(const TMain_Form& form)
        : m_form(form)
        , m_button(*form.ui()->btSend)
        , m_wasEnabled(m_button.isEnabled())
        , m_hadFocus(form.focusWidget() == &m_button) {
        // Cleared first, so that the focus does not pass to whatever control comes next.
        if (m_hadFocus)
            m_button.clearFocus();
        m_button.setEnabled(false);
    }
    ~SendButtonHold() {
        m_button.setEnabled(m_wasEnabled);
        // Focus moves only in a window the member can see; before the window is shown (a
        // command-line send) there is nothing to move it in.
        if (!m_form.isVisible())
            return;
        if (m_focusTo)
            m_focusTo->setFocus();
        else if (m_hadFocus && m_button.isVisible())
            m_button.setFocus();
    }
    SendButtonHold(const SendButtonHold&) = delete;
    SendButtonHold& operator=(const SendButtonHold&) = delete;

    // The box at fault, which gets the focus when the run ends.
    void focusAtEnd(QWidget& box) { m_focusTo = &box; }

private:
    const TMain_Form& m_form;
    QPushButton& m_button;
    const bool m_wasEnabled;
    const bool m_hadFocus;
    QWidget* m_focusTo = nullptr;
};

void showLoginTab(const TMain_Form& form, SendButtonHold& hold) {
    form.ui()->PC->setCurrentWidget(form.ui()->tb_hw);
    hold.focusAtEnd(*form.ui()->eID);
}

enum class Ending { Stop, Finish };

// A refusal: its box, and the same text as the reason the fax did not go out.
void refuse(shell::SendOutcome& outcome, const QString& caption, const QString& text) {
    platform::infoBox(caption, text);
    outcome.reason = text;
}

// The steps after the member lookup, up to the success box. Reading the rows of a closed member
// query (the lookup itself failed) throws, which ends the handler before anything is sent.
Ending sendForMember(const TMain_Form& form, const remotequery::Query& member, shell::SendOutcome& outcome,
                     SendButtonHold& hold) {
    const Ui::TMain_Form& ui = *form.ui();
    if (member.recordCount() == 0) {
        refuse(outcome, kMemberCaption, kNoMemberText);
        showLoginTab(form, hold);
        return Ending::Finish;
    }
    const QString faxNumber = ui.eFax->text();
    if (faxNumber.isEmpty()) {
        refuse(outcome, kInputCaption, kNoFaxNumberText);
        hold.focusAtEnd(*ui.eFax);
        return Ending::Stop;
    }
    const QString file = ui.eFile->text();
    if (file.isEmpty()) {
        refuse(outcome, kInputCaption, kNoFileText);
        hold.focusAtEnd(*ui.eFile);
        return Ending::Stop;
    }
    const double unitPrice = member.fieldByName(QStringLiteral("G_FAX_DANGA")).asFloat();
    if (unitPrice >= member.fieldByName(QStringLiteral("G_PAY")).asFloat()) {
        refuse(outcome, kLowBalanceCaption, lowBalanceText(form.context().settings.supportPhone));
        return Ending::Finish;
    }
    if (!QFileInfo(file).isFile()) {
        refuse(outcome, kFileMissingCaption, kFileMissingText);
        return Ending::Finish;
    }

    const QString charge = QString::number(chargeOfThisSend(unitPrice));
    const QString memberKey = member.fieldByName(QStringLiteral("G_COUNT")).asText();
    const QString memberId = member.fieldByName(QStringLiteral("G_ID")).asText();
    if (!GatewaySubmitFax(memberId + u':' + KeepDigits(faxNumber), file, memberId, QString())) {
        refuse(outcome, kRefusedCaption, kRefusedText);
        return Ending::Finish;
    }
    // From here the fax is out: an error of the charge leaves it sent but not charged.
    outcome.stage = shell::SendOutcome::Stage::AcceptedNotCharged;
    // The charge and the send row go together: a failure leaves neither applied.
    ExecSqlAtomic({QStringLiteral("Update GOGAEK Set G_PAY = G_PAY - (") + charge +
                       QStringLiteral(") Where G_COUNT = ") + memberKey,
                   QStringLiteral("Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,"
                                  "SF_MEMO,SF_YN,SMS_DANGA,FAX_DANGA) Values( ") +
                       QuotedSql(memberKey) + u',' + QuotedSql(memberId) + u',' + QStringLiteral("'FAX'") +
                       QStringLiteral(", current_date, current_Time,") + QStringLiteral("'FAX'") + u',' +
                       QuotedSql(faxNumber) + u',' + QuotedSql(file) + u',' + QStringLiteral("'전송'") +
                       QStringLiteral(", 0 ,") + charge + u')'});
    outcome.stage = shell::SendOutcome::Stage::Sent;
    if (form.context().commandLine.isSending())
        platform::infoBox(kSentCaption, kSentText);
    return Ending::Finish;
}

} // namespace

void TMain_Form::btSendClick() {
    SendButtonHold hold(*this);
    m_lastSend = {};
    if (m_ui->eID->text().isEmpty() || m_ui->ePW->text().isEmpty()) {
        refuse(m_lastSend, kMemberCaption, kNoLoginText);
        showLoginTab(*this, hold);
        return;
    }
    remotequery::Query& GoQ = context().dm1.GoQ;
    OpenTable(GoQ, QStringLiteral("GOGAEK"), QStringLiteral("G_COUNT"), QStringLiteral("*"),
              QStringLiteral("G_ID = ") + QuotedSql(m_ui->eID->text()) + QStringLiteral(" and G_PASS = ") +
                  QuotedSql(m_ui->ePW->text()),
              QString(), 1);
    if (sendForMember(*this, GoQ, m_lastSend, hold) == Ending::Finish)
        GoQ.close();
}
