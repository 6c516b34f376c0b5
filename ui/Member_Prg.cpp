#include "ui/Member_Prg.h"

#include "data/ColumnSizes.h"
#include "data/DB_Utils.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "ui/ByteLimit.h"
#include "ui/Handlers.h"
#include "ui/Style.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <cmath>

using faxui::connectHandler;

namespace {

const QString kAgreeCaption = QStringLiteral("동의함체크");
const QString kAgreeToGoOnText = QStringLiteral("[이용약관] 동의함에 체크를 하셔야 다음 회원등록을 할수 있습니다.");
const QString kAgreeToRegisterText = QStringLiteral("[이용약관] 동의함에 체크를 하셔야, 회원등록을 할수 있습니다.");
const QString kInputCaption = QStringLiteral("자료입력요망");
const QString kNoIdText = QStringLiteral("고객ID를 먼저 입력하시기바랍니다..");
const QString kNoPasswordText = QStringLiteral("비밀번호를 먼저 입력하시기바랍니다..");
const QString kPasswordMismatchText = QStringLiteral("비밀번호확인을 다시 입력하시기바랍니다..");
const QString kNoNameText = QStringLiteral("고객(업체)명를 먼저 입력하시기바랍니다..");
const QString kNoMobileText = QStringLiteral("휴대번호를 먼저 입력하시기바랍니다..");
const QString kDuplicateCaption = QStringLiteral("중복검사");
const QString kDuplicateText = QStringLiteral("[중복검사] 기존에 고객ID가 있습니다.. 다른 ID를 입력하시기 바랍니다...");
const QString kAvailableCaption = QStringLiteral("사용가능");
const QString kAvailableText = QStringLiteral("[검사확인] 입력하신 고객ID는  신규이므로 사용할수 있습니다...");
const QString kRegisteredCaption = QStringLiteral("회원등록완료");
const QString kRegisteredText = QStringLiteral("[회원등록완료] 정식으로 회원등록을 축하드립니다...");
const QString kUpdatedCaption = QStringLiteral("회원수정완료");
const QString kUpdatedText = QStringLiteral("[회원수정완료] 회원정보를 수정완료 했습니다...");
const QString kNoSettingCaption = QStringLiteral("설정값없음");
const QString kTooLongCaption = QStringLiteral("입력길이초과");

// The box is named by the caption beside it.
QString tooLongText(const QLineEdit& box, const QLabel& caption) {
    return QStringLiteral("[입력길이초과] %1 칸에는 %2까지 입력할 수 있습니다. 줄여서 다시 입력하시기바랍니다..")
        .arg(caption.text(), faxui::byteLimitText(faxui::byteLimitOf(box)));
}

// The operator's settings a new member row takes its prices from, in the order of the INSERT.
struct MemberPrice {
    const char* field;
    const char* meaning;
};
constexpr MemberPrice kMemberPrices[] = {
    {"M_SEVICE_SMS_PAY", "신규회원 시작잔액"},
    {"M_GIBON_SMS_DANGA", "기본 문자단가"},
    {"M_GIBON_FAX_DANGA", "기본 팩스단가"},
};

QString noSettingText(const MemberPrice& price) {
    return QStringLiteral("[설정값없음] 운영자 설정의 %1(%2) 값이 없어 회원등록을 할 수 없습니다. "
                          "고객지원센터에 문의하시기바랍니다...")
        .arg(QString::fromUtf8(price.meaning), QLatin1String(price.field));
}

// A number of the settings row as SQL takes it: general form, up to 15 significant digits
// (3000 gives 3000, 12.5 gives 12.5). Nothing when the row is not loaded, the value is null or
// it is not a finite number.
std::optional<QString> settingNumber(const remotequery::Query& settings, const char* field) {
    if (!settings.isOpen() || settings.recordCount() == 0)
        return std::nullopt;
    const remotequery::Field value = settings.fieldByName(QLatin1String(field));
    if (value.isNull() || !std::isfinite(value.asFloat()))
        return std::nullopt;
    return QString::number(value.asFloat(), 'g', 15);
}

} // namespace

// Our own wording of the service terms; the operator replaces it with its legal text.
const QString TMember_Form::kServiceTerms = QStringLiteral(
    "인터넷팩스 서비스 이용약관\n"
    "\n"
    "제1조 (목적)\n"
    "이 약관은 회사가 제공하는 인터넷팩스 서비스(이하 \"서비스\")의 이용 조건과 절차, 회사와 회원의 "
    "권리와 의무를 정합니다.\n"
    "\n"
    "제2조 (회원가입)\n"
    "① 이용자는 이 약관에 동의하고 회원정보를 입력하여 회원으로 가입합니다.\n"
    "② 회원은 회원정보를 사실대로 입력하여야 하며, 변경이 있으면 \"내정보변경\"에서 고쳐야 합니다.\n"
    "③ 고객아이디와 비밀번호의 관리 책임은 회원에게 있으며, 이를 다른 사람에게 알려 주어서는 안 됩니다.\n"
    "\n"
    "제3조 (선불요금)\n"
    "① 서비스 요금은 선불결제 방식입니다. 회원이 미리 입금한 금액이 요금잔액이 되며, 팩스를 보낼 때마다 "
    "건당 요금이 잔액에서 차감됩니다.\n"
    "② 요금잔액이 한 건의 요금보다 적으면 팩스를 보낼 수 없습니다.\n"
    "③ 건당 요금은 입금액에 따라 차등 적용되며, 요금표는 회사가 알려 드립니다.\n"
    "\n"
    "제4조 (환불)\n"
    "① 이미 사용한 요금은 환불되지 않습니다. 같은 곳에 같은 첨부파일을 거듭 보낸 경우에도 보낸 건마다 "
    "요금이 차감됩니다.\n"
    "② 사용하지 않은 잔액의 환불은 회원이 고객지원센터에 요청하면 회사의 환불 기준에 따라 처리합니다.\n"
    "③ 회사의 장애로 팩스가 전달되지 않은 경우 그 요금은 잔액으로 돌려 드립니다.\n"
    "\n"
    "제5조 (회원의 의무)\n"
    "① 회원은 법령에 어긋나는 내용, 다른 사람의 권리나 명예를 해치는 내용, 수신자가 원하지 않는 광고를 "
    "팩스로 보내서는 안 됩니다.\n"
    "② 보낸 팩스의 내용에 대한 책임은 그 팩스를 보낸 회원에게 있습니다.\n"
    "③ 회사는 제1항을 어긴 회원의 서비스 이용을 제한할 수 있습니다.\n"
    "\n"
    "제6조 (개인정보의 보호)\n"
    "① 회사는 회원가입 때 받은 고객아이디, 이름(업체명), 휴대번호와 E-Mail을 서비스 제공과 요금 안내에만 "
    "사용하며, 법령에 따른 경우가 아니면 회원의 동의 없이 다른 사람에게 제공하지 않습니다.\n"
    "② 회원은 언제든지 자신의 회원정보를 확인하고 고칠 수 있습니다.\n"
    "\n"
    "제7조 (서비스의 중단)\n"
    "회사는 설비 점검이나 장애가 있을 때 서비스를 잠시 중단할 수 있으며, 이때에는 프로그램 시작 화면에 "
    "그 사실을 알립니다.\n"
    "\n"
    "부칙\n"
    "이 약관은 2008년 1월 25일부터 시행합니다.\n");

TMember_Form::TMember_Form(MemberFormContext context, QWidget* parent)
    // Title bar with the system menu and the close box only.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
    , m_context(std::move(context))
    , m_ui(std::make_unique<Ui::TMember_Form>()) {
    faxui::initUiResources();
    m_ui->setupUi(this);
    faxui::finishFixedWindow(*this, *m_ui->RzLabel4);

    // As on the main window, a button takes Space, not Enter: no button of a dialog becomes the
    // default that Enter in any control would press.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    limitBoxesToTheirColumns();
    m_ui->RzMemo1->setPlainText(kServiceTerms);
    m_ui->PC->setCurrentWidget(m_ui->TabSheet1);
    m_ui->Dong_CBox->setFocus();
    showBasicFaxPrice();

    connectHandler(m_ui->AdvGlowButton2, &QPushButton::clicked, this, &TMember_Form::Close_ButtonClick);
    connectHandler(m_ui->Close_Button, &QPushButton::clicked, this, &TMember_Form::Close_ButtonClick);
    connectHandler(m_ui->BT_Next, &QPushButton::clicked, this, &TMember_Form::BT_NextClick);
    connectHandler(m_ui->btck, &QPushButton::clicked, this, &TMember_Form::btckClick);
    connectHandler(m_ui->Pro_Button1, &QPushButton::clicked, this, &TMember_Form::Pro_Button1Click);
    qApp->installEventFilter(this);
}

TMember_Form::~TMember_Form() {
    qApp->removeEventFilter(this);
}

void TMember_Form::limitBoxesToTheirColumns() {
    faxui::limitBytes(*m_ui->eID, columnsize::G_ID);
    // The confirmation is typed like the password it must equal.
    for (QLineEdit* password : {m_ui->ePW, m_ui->ePW2})
        faxui::limitBytes(*password, columnsize::G_PASS);
    faxui::limitBytes(*m_ui->eGo, columnsize::G_NAME);
    faxui::limitBytes(*m_ui->eHP, columnsize::G_HDP);
    faxui::limitBytes(*m_ui->eEM, columnsize::G_EMAIL);
}

void TMember_Form::showBasicFaxPrice() {
    QLabel& price = *m_ui->SVDG_Label;
    price.setText(settingNumber(m_context.dm1.SVQ1, "M_GIBON_FAX_DANGA").value_or(QString()));
    // A longer price grows to the left: its right end stays at the end of the blank.
    const int needed = price.fontMetrics().horizontalAdvance(price.text());
    if (needed > price.width()) {
        const QRect place = price.geometry();
        price.setGeometry(place.right() + 1 - needed, place.y(), needed, place.height());
    }
}

bool TMember_Form::eventFilter(QObject* watched, QEvent* event) {
    // Keys for this window reach the preview first; a key it uses goes no further.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        bool used = false;
        shell::runHandler([&] { used = FormKeyDown(*static_cast<QKeyEvent*>(event)); });
        return used;
    }
    return QDialog::eventFilter(watched, event);
}

bool TMember_Form::FormKeyDown(const QKeyEvent& key) {
    if (key.key() == Qt::Key_F12) {
        if (key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
            return false;
        close();
        return true;
    }
    // Enter in the member boxes goes on to the next control, as Tab does.
    const QWidget* focused = focusWidget();
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
        (focused == m_ui->eID || focused == m_ui->ePW || focused == m_ui->ePW2 || focused == m_ui->eGo ||
         focused == m_ui->eHP || focused == m_ui->eEM)) {
        focusNextChild();
        return true;
    }
    return false;
}

void TMember_Form::keyPressEvent(QKeyEvent* event) {
    // Escape does not close this window (a dialog's would, without FormCloseQuery).
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMember_Form::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    QDialog::closeEvent(event);
}

void TMember_Form::FormCloseQuery() {
    m_context.dm1.GoQ.close();
}

void TMember_Form::Close_ButtonClick() {
    close();
}

void TMember_Form::boxThenFocus(const QString& caption, const QString& text, QWidget& focus) {
    platform::infoBox(caption, text);
    focus.setFocus();
}

void TMember_Form::BT_NextClick() {
    if (!m_ui->Dong_CBox->isChecked()) {
        boxThenFocus(kAgreeCaption, kAgreeToGoOnText, *m_ui->Dong_CBox);
        return;
    }
    m_ui->PC->setCurrentWidget(m_ui->TabSheet2);
    if (m_ui->eID->isEnabled())
        m_ui->eID->setFocus();
}

bool TMember_Form::idIsTaken(const QString& fields) {
    remotequery::Query& scratch = m_context.dm1.Temp_Q1;
    OpenTable(scratch, QStringLiteral("GOGAEK"), QStringLiteral("G_COUNT"), fields,
              QStringLiteral("G_ID = ") + QuotedSql(m_ui->eID->text()), QString(), 1);
    // After a failed open the query is closed: asking it for its rows throws and ends the handler.
    return scratch.recordCount() > 0;
}

void TMember_Form::btckClick() {
    if (m_ui->eID->text().isEmpty()) {
        boxThenFocus(kInputCaption, kNoIdText, *m_ui->eID);
        return;
    }
    if (idIsTaken(QStringLiteral("G_ID")))
        platform::infoBox(kDuplicateCaption, kDuplicateText);
    else
        boxThenFocus(kAvailableCaption, kAvailableText, *m_ui->ePW);
}

bool TMember_Form::inputsAccepted() {
    const Ui::TMember_Form& ui = *m_ui;
    if (!ui.Dong_CBox->isChecked()) {
        ui.PC->setCurrentWidget(ui.TabSheet1);
        boxThenFocus(kAgreeCaption, kAgreeToRegisterText, *ui.Dong_CBox);
        return false;
    }
    // Text the boxes' limits did not stop (the profile's stored row, and what was typed into such a
    // box before it fits) is refused here. In profile mode the ID is not written, only looked for.
    const auto tooLong = [](const QLineEdit& box) { return !faxui::fitsByteLimit(box); };
    // In this order; blanks are content, and the confirmation must match character for character.
    const struct {
        bool fails;
        const QString& caption;
        QString text;
        QLineEdit* focus;
    } tests[] = {
        {ui.eID->text().isEmpty(), kInputCaption, kNoIdText, ui.eID},
        {!isProfileMode() && tooLong(*ui.eID), kTooLongCaption, tooLongText(*ui.eID, *ui.RzLabel7), ui.eID},
        {ui.ePW->text().isEmpty(), kInputCaption, kNoPasswordText, ui.ePW},
        {tooLong(*ui.ePW), kTooLongCaption, tooLongText(*ui.ePW, *ui.RzLabel8), ui.ePW},
        {ui.ePW->text() != ui.ePW2->text(), kInputCaption, kPasswordMismatchText, ui.ePW2},
        {ui.eGo->text().isEmpty(), kInputCaption, kNoNameText, ui.eGo},
        {tooLong(*ui.eGo), kTooLongCaption, tooLongText(*ui.eGo, *ui.RzLabel6), ui.eGo},
        {ui.eHP->text().isEmpty(), kInputCaption, kNoMobileText, ui.eHP},
        {tooLong(*ui.eHP), kTooLongCaption, tooLongText(*ui.eHP, *ui.RzLabel2), ui.eHP},
        {tooLong(*ui.eEM), kTooLongCaption, tooLongText(*ui.eEM, *ui.RzLabel5), ui.eEM},
    };
    for (const auto& test : tests) {
        if (test.fails) {
            boxThenFocus(test.caption, test.text, *test.focus);
            return false;
        }
    }
    return true;
}

std::optional<QString> TMember_Form::insertStatement() {
    // The prices come first: a missing one must not cost a member number.
    QString prices;
    for (const MemberPrice& price : kMemberPrices) {
        const std::optional<QString> number = settingNumber(m_context.dm1.SVQ1, price.field);
        if (!number) {
            platform::infoBox(kNoSettingCaption, noSettingText(price));
            return std::nullopt;
        }
        prices += (prices.isEmpty() ? QString() : QStringLiteral(",")) + *number;
    }
    if (idIsTaken(QStringLiteral("*"))) {
        boxThenFocus(kDuplicateCaption, kDuplicateText, *m_ui->eID);
        return std::nullopt;
    }
    const int memberNumber = NextCounter(m_context.dm1.Temp_Q1, QStringLiteral("GOGAEK"));
    if (memberNumber == kNoCounterValue)
        return std::nullopt; // NextCounter has said why; the boxes stay as typed
    const Ui::TMember_Form& ui = *m_ui;
    return QStringLiteral("Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,"
                          "G_FAX_DANGA) Values( ") +
           QString::number(memberNumber) + u',' + QuotedSql(ui.eID->text()) + u',' + QuotedSql(ui.ePW->text()) + u',' +
           QuotedSql(ui.eGo->text()) + u',' + QuotedSql(ui.eHP->text()) + u',' + QuotedSql(ui.eEM->text()) +
           QStringLiteral(", current_date ,") + prices + QStringLiteral(" )");
}

void TMember_Form::Pro_Button1Click() {
    if (!inputsAccepted())
        return;
    const Ui::TMember_Form& ui = *m_ui;
    if (isProfileMode()) {
        // No blank before Where: the closing quote of the e-mail ends its literal.
        ExecSql(QStringLiteral("UPDATE GOGAEK Set G_PASS=") + QuotedSql(ui.ePW->text()) + QStringLiteral(",G_NAME=") +
                QuotedSql(ui.eGo->text()) + QStringLiteral(",G_HDP=") + QuotedSql(ui.eHP->text()) +
                QStringLiteral(",G_EMAIL=") + QuotedSql(ui.eEM->text()) + QStringLiteral("Where G_ID=") +
                QuotedSql(ui.eID->text()));
        platform::infoBox(kUpdatedCaption, kUpdatedText);
    } else {
        const std::optional<QString> insert = insertStatement();
        if (!insert)
            return;
        ExecSql(*insert);
        platform::infoBox(kRegisteredCaption, kRegisteredText);
    }
    if (m_context.loginSaved)
        m_context.loginSaved(ui.eID->text(), ui.ePW->text());
    close();
}
