// The send handler of the main window: checks the login against the member table, the inputs, the
// file (faxrender's answer gives a document's pages) and the balance for the whole charge, hands
// the fax to the gateway as one job for all its recipients and, once the gateway has accepted it,
// charges the member and records a send for each recipient in one atomic execute.
#include "cp949/Cp949.h"
#include "data/ColumnSizes.h"
#include "data/DB_Utils.h"
#include "data/DM1_Prg.h"
#include "data/FaxRecipients.h"
#include "gateway/GatewayClient.h"
#include "platform/dialogs/Dialogs.h"
#include "shell/ClientSettings.h"
#include "shell/PageCount.h"
#include "ui/ByteLimit.h"
#include "ui/Main_Prg.h"
#include "ui/RecentFaxNumbers.h"
#include "ui/SendDocument.h"

#include <QDateTime>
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
const QString kUnfaxableCaption = QStringLiteral("파일오류");
const QString kNoPagesText = QStringLiteral("첨부파일에 보낼 페이지가 없습니다. 다시한번 확인해보시기바랍니다..");
const QString kRefusedCaption = QStringLiteral("전송실패");
const QString kRefusedText =
    QStringLiteral("[실패] 인터넷팩스를 서버 장애가 생겼습니다.. 잠시후에 다시 사용하시기바랍니다.");
const QString kSentCaption = QStringLiteral("전송완료");
const QString kSentText = QStringLiteral("[성공] 인터넷팩스를 발송완료 했습니다..");
const QString kReportOfferText = QStringLiteral("팩스를 보냈습니다. 전송 보고서를 보시겠습니까?");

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

// Why the file cannot be faxed, for a file faxrender could not read or found no page in.
QString unfaxableText(const faxui::DocumentInspection& document) {
    return document.message.isEmpty() ? kNoPagesText : document.message;
}

bool isDocument(const faxui::DocumentInspection& inspection) {
    return inspection.kinds.contains(QLatin1String("pdf")) || inspection.kinds.contains(QLatin1String("tiff"));
}

// The pages a send transmits and is charged for, or why it cannot go (refusal not empty).
struct PagesOfSend {
    std::int32_t pages = 0;
    QString refusal;
};

// The one place that decides the pages of a send, from the loadable file it sends. A document (PDF,
// TIFF) has pages of its own: a page count given on the command line (PageCount, 0 otherwise) that
// differs from them is refused, so that a document is never charged for fewer pages than it
// transmits. A picture is PageCount pages on the command line; from the window it is one page, so
// that it is not free.
PagesOfSend pagesOfThisSend(const faxui::DocumentInspection& file) {
    if (!isDocument(file))
        return {PageCount == 0 ? 1 : PageCount, {}};
    if (PageCount != 0 && PageCount != file.pages)
        return {0, QStringLiteral("첨부파일은 %1페이지 문서입니다. 페이지 수를 %2이(가) 아닌 %1(으)로 주십시오.")
                       .arg(QString::number(file.pages), QString::number(PageCount))};
    return {file.pages, {}};
}

// What a send costs: each recipient the member's fax price rounded to a whole number, times the
// pages; the same whole number in a recipient's charge and in its send row.
struct SendCharge {
    std::int32_t eachRecipient;
    std::int32_t whole;
};

// A charge the server would not take (negative, or a whole beyond a 32-bit integer) is refused
// before anything is sent.
SendCharge chargeOf(double unitPrice, std::int32_t pages, qsizetype recipients) {
    const double each = roundHalfToEven(unitPrice) * pages;
    const double whole = each * static_cast<double>(recipients);
    if (!(each >= 0 && whole <= std::numeric_limits<std::int32_t>::max()))
        throw std::range_error(
            QStringLiteral("이 팩스의 요금(단가 %1 × %2쪽 × 받는 곳 %3곳)이 0부터 2147483647까지의 범위를 벗어나 "
                           "팩스를 보내지 않았습니다. 고객지원센터에 팩스 단가를 확인하시기바랍니다.")
                .arg(QString::number(unitPrice, 'g', 15), QString::number(pages), QString::number(recipients))
                .toStdString());
    return {static_cast<std::int32_t>(each), static_cast<std::int32_t>(whole)};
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

QString filePathTooLongText() {
    return QStringLiteral("첨부파일의 경로가 %1를 넘어 전송기록에 남길 수 없습니다. 파일을 더 짧은 경로의 폴더로 "
                          "옮긴 뒤 다시 지정하시기바랍니다.")
        .arg(faxui::byteLimitText(columnsize::SF_MEMO));
}

// The box for a fax number box that names nobody to send to.
QString recipientFaultText(const FaxRecipients::Fault& fault) {
    switch (fault.kind) {
    case FaxRecipients::Fault::Kind::NoNumber:
        return kNoFaxNumberText;
    case FaxRecipients::Fault::Kind::EmptyEntry:
        return QStringLiteral("받는팩스 번호의 %1번째 번호가 비어 있습니다. 번호 사이의 쉼표(,)와 세미콜론(;)을 "
                              "확인하시기바랍니다.")
            .arg(fault.position);
    case FaxRecipients::Fault::Kind::NoDigits:
        return QStringLiteral("받는팩스 번호의 %1번째 번호 \"%2\"에 숫자가 없습니다. 번호를 확인하시기바랍니다.")
            .arg(QString::number(fault.position), fault.entry);
    case FaxRecipients::Fault::Kind::TooLong:
        return QStringLiteral("받는팩스 번호의 %1번째 번호 \"%2\"의 길이가 %3를 넘습니다. 번호를 확인하시기바랍니다.")
            .arg(QString::number(fault.position), fault.entry, faxui::byteLimitText(columnsize::SF_YOU_HDP));
    }
    return kNoFaxNumberText;
}

// For each recipient its charge followed at once by its send row, with the same amount.
QStringList chargeAndSendRows(const QString& memberKey, const QString& memberId, const FaxRecipients& recipients,
                              const QString& file, std::int32_t charge) {
    const QString amount = QString::number(charge);
    QStringList statements;
    for (const FaxRecipient& recipient : recipients.entries()) {
        statements.append(QStringLiteral("Update GOGAEK Set G_PAY = G_PAY - (") + amount +
                          QStringLiteral(") Where G_COUNT = ") + memberKey);
        statements.append(
            QStringLiteral("Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,"
                           "SF_YN,SMS_DANGA,FAX_DANGA) Values( ") +
            QuotedSql(memberKey) + u',' + QuotedSql(memberId) + u',' + QStringLiteral("'FAX'") +
            QStringLiteral(", current_date, current_Time,") + QStringLiteral("'FAX'") + u',' +
            QuotedSql(recipient.typed) + u',' + QuotedSql(file) + u',' + QStringLiteral("'전송'") +
            QStringLiteral(", 0 ,") + amount + u')');
    }
    return statements;
}

// A refusal: its box, and the same text as the reason the fax did not go out.
void refuse(shell::SendOutcome& outcome, const QString& caption, const QString& text) {
    platform::infoBox(caption, text);
    outcome.reason = text;
}

// After an interactive send: the transmission report is offered, one for all the recipients with
// the whole charge; the send button stays held meanwhile. The time is the window's clock as the
// rows were written (the server writes its own into them).
void offerSendReport(const TMain_Form& form, const QString& memberId, const QStringList& sent, const QString& file,
                     std::int32_t pages, const SendCharge& charge) {
    if (!platform::questionBox(kSentCaption, kReportOfferText))
        return;
    report::SendReportData data;
    data.serviceName = shell::applicationTitle();
    data.companyName = form.context().settings.companyName;
    data.memberId = memberId;
    data.recipient = sent.join(QStringLiteral(", "));
    data.sentAt = QDateTime::currentDateTime();
    data.dateFormat = form.context().settings.shortDateFormat;
    data.pages = pages;
    data.charge = charge.whole;
    data.result = QStringLiteral("전송");
    form.sendReports().open(data, file);
}

// The steps after the member lookup, up to the success box. Reading the rows of a closed member
// query (the lookup itself failed) throws, which ends the handler before anything is sent.
Ending sendForMember(TMain_Form& form, const remotequery::Query& member, faxui::RecentFaxNumbers& recentNumbers,
                     shell::SendOutcome& outcome, SendButtonHold& hold) {
    const Ui::TMain_Form& ui = *form.ui();
    if (member.recordCount() == 0) {
        recentNumbers.forget();
        refuse(outcome, kMemberCaption, kNoMemberText);
        showLoginTab(form, hold);
        return Ending::Finish;
    }
    // All of the row is read now: looking at the document below runs the event loop, where another
    // handler may reuse the member query.
    const QString memberId = member.fieldByName(QStringLiteral("G_ID")).asText();
    const QString memberKey = member.fieldByName(QStringLiteral("G_COUNT")).asText();
    const double unitPrice = member.fieldByName(QStringLiteral("G_FAX_DANGA")).asFloat();
    const double balance = member.fieldByName(QStringLiteral("G_PAY")).asFloat();
    // Nobody types in a command-line send; the numbers are for the member at the window.
    if (!form.context().commandLine.isSending())
        recentNumbers.offerFor(memberId);
    const FaxRecipients recipients(ui.eFax->text());
    if (const auto& fault = recipients.fault()) {
        refuse(outcome, kInputCaption, recipientFaultText(*fault));
        hold.focusAtEnd(*ui.eFax);
        return Ending::Stop;
    }
    const QString file = ui.eFile->text();
    if (file.isEmpty()) {
        refuse(outcome, kInputCaption, kNoFileText);
        hold.focusAtEnd(*ui.eFile);
        return Ending::Stop;
    }
    // The send row records the path; one the row cannot hold would be sent and then not charged.
    if (cp949Size(file) > columnsize::SF_MEMO) {
        refuse(outcome, kInputCaption, filePathTooLongText());
        hold.focusAtEnd(*ui.eFile);
        return Ending::Stop;
    }
    // The balance must be above one unit price; once the pages are known it must also hold the
    // whole charge: every recipient, every page.
    if (unitPrice >= balance) {
        refuse(outcome, kLowBalanceCaption, lowBalanceText(form.context().settings.supportPhone));
        return Ending::Finish;
    }
    if (!QFileInfo(file).isFile()) {
        refuse(outcome, kFileMissingCaption, kFileMissingText);
        return Ending::Finish;
    }
    const faxui::DocumentInspection document = form.sendDocument().inspectNow(file);
    if (!document.loadable()) {
        refuse(outcome, kUnfaxableCaption, unfaxableText(document));
        return Ending::Finish;
    }
    const PagesOfSend pages = pagesOfThisSend(document);
    if (!pages.refusal.isEmpty()) {
        refuse(outcome, kInputCaption, pages.refusal);
        return Ending::Finish;
    }
    const SendCharge charge = chargeOf(unitPrice, pages.pages, std::ssize(recipients.entries()));
    if (charge.whole > balance) {
        refuse(outcome, kLowBalanceCaption, lowBalanceText(form.context().settings.supportPhone));
        return Ending::Finish;
    }

    if (!GatewaySubmitFax(recipients.gatewayList(memberId), file, memberId, QString())) {
        refuse(outcome, kRefusedCaption, kRefusedText);
        return Ending::Finish;
    }
    // From here the fax is out: an error of the charge leaves it sent but not charged.
    outcome.stage = shell::SendOutcome::Stage::AcceptedNotCharged;
    // Every charge and send row go together: a failure leaves none applied.
    ExecSqlAtomic(chargeAndSendRows(memberKey, memberId, recipients, file, charge.eachRecipient));
    outcome.stage = shell::SendOutcome::Stage::Sent;
    QStringList sent;
    for (const FaxRecipient& recipient : recipients.entries())
        sent.append(recipient.typed);
    recentNumbers.putFirst(memberId, sent);
    // A command-line send ends without waiting for anyone: its box, and no offer.
    if (form.context().commandLine.isSending())
        platform::infoBox(kSentCaption, kSentText);
    else
        offerSendReport(form, memberId, sent, file, pages.pages, charge);
    // Last: the report just offered takes its first page from the file.
    form.sendSucceededFor(file);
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
    if (sendForMember(*this, GoQ, *m_recentFaxNumbers, m_lastSend, hold) == Ending::Finish)
        GoQ.close();
}
