#include "ui/Main_Prg.h"

#include "data/DB_Utils.h"
#include "data/DM1_Prg.h"
#include "gateway/GatewayClient.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/remotequery/NumberFormat.h"
#include "shell/AutoLoginFile.h"
#include "shell/PageCount.h"
#include "shell/ServiceGate.h"
#include "shell/ShellStops.h"
#include "shell/Termination.h"
#include "shell/TopLevelErrors.h"
#include "ui/Handlers.h"
#include "ui/RecentFaxNumbers.h"
#include "ui/Style.h"

#include <QAction>
#include <QDate>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <stdexcept>

using faxui::connectHandler;
using faxui::FieldColumnsModel;
using faxui::GridColumn;

// "*gif" without a dot on purpose: names that merely end in gif are listed too.
const QString TMain_Form::kPictureFilter = QStringLiteral("Bmp,jpg,gif (*.bmp *.jpg *gif)");
const QString TMain_Form::kAttachmentFilters =
    kPictureFilter + QStringLiteral(";;PDF, TIFF 문서 (*.pdf *.tif *.tiff)") +
    QStringLiteral(";;팩스로 보낼 수 있는 모든 파일 (*.pdf *.tif *.tiff *.bmp *.jpg *.jpeg *.gif)");

namespace {

constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

std::vector<GridColumn> sendHistoryColumns() {
    return {{"SF_YN", "결과"},        {"SF_DATE", "전송일자", 69},   {"SF_YOU_HDP", "수신번호", 92},
            {"SF_MEMO", "내용", 450}, {"SF_MY_HDP", "발신번호", 86}, {"SF_TIME", "전송시간", 84},
            {"SF_GUBUN", "구분"}};
}

std::vector<GridColumn> sendSummaryColumns() {
    return {{"SF_DATE", "전송일자"}, {"COUNT", "전송건수", 0, kRight}, {"SUM", "금액", 0, kRight}};
}

std::vector<GridColumn> depositColumns() {
    return {{"P_DATE", "입금일자", 67}, {"P_GUBUN", "구분", 34}, {"P_PAY", "입금금액"}};
}

FieldColumnsModel* makeGrid(QTableView& grid, std::vector<GridColumn> columns, QObject* owner) {
    auto* model = new FieldColumnsModel(std::move(columns), owner);
    faxui::bindGrid(grid, *model);
    return model;
}

} // namespace

TMain_Form::TMain_Form(MainFormContext context, QWidget* parent)
    // Title bar with the system menu and the close box only.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
    , m_context(std::move(context))
    , m_ui(std::make_unique<Ui::TMain_Form>()) {
    faxui::initUiResources(); // the form's pictures are resources
    m_ui->setupUi(this);
    faxui::finishFixedWindow(*this, *m_ui->RzLabel4);

    m_eFileButton =
        m_ui->eFile->addAction(QIcon(QStringLiteral(":/ui/icons/list/01.png")), QLineEdit::TrailingPosition);
    m_eFileButton->setObjectName(QStringLiteral("eFileButton"));

    m_sendHistoryColumns = makeGrid(*m_ui->RzDBGrid4, sendHistoryColumns(), this);
    m_sendSummaryColumns = makeGrid(*m_ui->RzDBGrid2, sendSummaryColumns(), this);
    m_depositColumns = makeGrid(*m_ui->RzDBGrid3, depositColumns(), this);
    m_sendHistoryColumns->setSourceModel(&m_context.dm1.SF_DBDS);
    m_sendSummaryColumns->setSourceModel(&m_context.dm1.SF_DBDS2);
    m_depositColumns->setSourceModel(&m_context.dm1.PAY_DS);
    m_recentFaxNumbers = std::make_unique<faxui::RecentFaxNumbers>(*m_ui->eFax, m_context.dm1.Temp_Q1);
    m_sendReports = std::make_unique<faxui::SendReports>(*this, m_context.openDocument);

    showSettings();

    connectHandler(m_ui->Close_Button, &QPushButton::clicked, this, &TMain_Form::Close_ButtonClick);
    connectHandler(new QShortcut(QKeySequence(Qt::Key_F12), this), &QShortcut::activated, this,
                   &TMain_Form::Close_ButtonClick);
    connectHandler(m_eFileButton, &QAction::triggered, this, &TMain_Form::eFileButtonClick);
    connectHandler(m_ui->btSend, &QPushButton::clicked, this, &TMain_Form::btSendClick);
    connectHandler(m_ui->btpay, &QPushButton::clicked, this, &TMain_Form::btpayClick);
    // Every change of the box, the program's as well as the user's, rewrites the file.
    connectHandler(m_ui->Login_ck, &QCheckBox::toggled, this, &TMain_Form::Login_ckClick);
    connectHandler(m_ui->Ok_Button, &QPushButton::clicked, this, &TMain_Form::Ok_ButtonClick);
    connectHandler(m_ui->PC_List, &QTabWidget::currentChanged, this, &TMain_Form::Ok_ButtonClick);
    connectHandler(m_ui->AdvGlowButton4, &QPushButton::clicked, this, &TMain_Form::AdvGlowButton4Click);
    connectHandler(m_ui->btReport, &QPushButton::clicked, this, &TMain_Form::btReportClick);
    m_ui->RzDBGrid4->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->RzDBGrid4, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { RzDBGrid4ContextPopup(position); });
    // Only the send history has sends to report on.
    connect(m_ui->PC_List, &QTabWidget::currentChanged, m_ui->btReport,
            [this](int sheet) { m_ui->btReport->setEnabled(sheet == 0); });
    connectHandler(m_ui->bt_NewGoGaek, &QToolButton::clicked, this, &TMain_Form::bt_NewGoGaekClick);
    connectHandler(m_ui->AdvGlowButton2, &QPushButton::clicked, this, &TMain_Form::AdvGlowButton2Click);
    // Enter in the fax number goes on to the next box, as Tab would.
    connect(m_ui->eFax, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    // The numbers offered are the logged-in member's; another ID offers none until it is looked up.
    connect(m_ui->eID, &QLineEdit::textChanged, this, [this] { m_recentFaxNumbers->forget(); });
    setUpSendDocument();
}

TMain_Form::~TMain_Form() = default;

void TMain_Form::showSettings() {
    const shell::ClientSettings& texts = m_context.settings;
    m_ui->Label4->setText(QStringLiteral("(%1:%2 예금주:%3)").arg(texts.bankName, texts.bankAccount, texts.bankHolder));
    m_ui->Label5->setText(QStringLiteral("3.고객지원센터 대표전화 %1으로 입금").arg(texts.supportPhone));
    m_ui->RzGlyphStatus1->setText(QStringLiteral("개발사:%1 %2").arg(texts.companyName, texts.companyWeb));
    m_ui->RzGlyphStatus3->setText(QStringLiteral("대표전화:%1").arg(texts.supportPhone));
    for (QDateEdit* date : {m_ui->DateEdit1, m_ui->DateEdit2})
        date->setDisplayFormat(texts.shortDateFormat);
    for (FieldColumnsModel* grid : {m_sendHistoryColumns, m_sendSummaryColumns, m_depositColumns})
        grid->setDateFormat(texts.shortDateFormat);
    // These labels size themselves to their text, as the fixed ones do in the form.
    for (QLabel* label : {m_ui->Label4, m_ui->Label5}) {
        label->adjustSize();
    }
}

FieldColumnsModel& TMain_Form::gridColumns(const QTableView& grid) {
    for (FieldColumnsModel* model : {m_sendHistoryColumns, m_sendSummaryColumns, m_depositColumns}) {
        if (grid.model() == model) {
            return *model;
        }
    }
    throw std::invalid_argument("TMain_Form::gridColumns: not one of the window's grids");
}

void TMain_Form::Close_ButtonClick() {
    close();
}

void TMain_Form::eFileButtonClick() {
    if (const auto path = platform::dialogs().openFileName(this, kAttachmentFilters)) {
        loadAttachment(*path);
    }
}

void TMain_Form::FormCreate() {
    if (m_startAutoUpgrade)
        m_startAutoUpgrade(m_context.settings.upgradeInfoUrl(), m_context.settings.programVersion);
    m_configLines.clear();
    restoreAutoLogin();
    m_ui->DateEdit1->setDate(QDate::currentDate());
    m_ui->DateEdit2->setDate(QDate::currentDate());
    openFileOfCommandLine();
    if (!readSettingsRow()) {
        // OpenTable has said why; the gate, the bind and a command-line send need the row. A server
        // without the pinned key is the reason a caller of a command-line send must hear.
        const auto& failure = m_context.dm1.SVQ1.session().lastTransportFailure();
        m_lastSend.reason = failure && failure->cause == remotequery::Session::TransportFailure::Cause::ForeignServerKey
                                ? failure->message
                                : QStringLiteral("자료 서버에서 설정을 읽지 못했습니다.");
        return;
    }
    applyServiceGate(&shell::stopsAtCreation);
    bindGateway();
    if (m_context.commandLine.isSending())
        sendFromCommandLine();
}

void TMain_Form::FormShow() {
    if (readSettingsRow())
        applyServiceGate(&shell::stopsAtShow);
}

void TMain_Form::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show is the window system's (a restore), not the window becoming visible.
    if (event->spontaneous())
        return;
    if (isMinimized())
        m_showPendingRestore = true;
    else
        shell::runHandler([this] { FormShow(); });
}

void TMain_Form::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_showPendingRestore && !isMinimized()) {
        m_showPendingRestore = false;
        shell::runHandler([this] { FormShow(); });
    }
}

void TMain_Form::restoreAutoLogin() {
    const std::optional<shell::SavedLogin> saved = shell::AutoLoginFile(m_context.folders).restore(m_configLines);
    if (!saved)
        return;
    m_ui->eID->setText(saved->id);
    m_ui->ePW->setText(saved->password);
    if (m_ui->eID->text().isEmpty() || m_ui->Login_ck->isChecked())
        return;
    // The tick runs the box's handler at once, as a user's would; here its error ends the
    // creation steps instead of only the handler.
    {
        const QSignalBlocker quiet(m_ui->Login_ck);
        m_ui->Login_ck->setChecked(true);
    }
    Login_ckClick();
}

bool TMain_Form::readSettingsRow() {
    remotequery::Query& settings = m_context.dm1.SVQ1;
    OpenTable(settings, QStringLiteral("SYSDB"), QStringLiteral("M_MM_ID"), QStringLiteral("*"), QString(), QString(),
              1);
    return settings.isOpen();
}

void TMain_Form::applyServiceGate(bool (*stops)(int level)) {
    const remotequery::Query& settings = m_context.dm1.SVQ1;
    if (stops(settings.fieldByName(QStringLiteral("M_SV_CHECK")).asInteger()))
        shell::stopForServiceGate(settings.fieldByName(QStringLiteral("M_SV_MESSAGE")).asText(), m_context.termination);
}

void TMain_Form::bindGateway() {
    const remotequery::Query& settings = m_context.dm1.SVQ1;
    if (!GatewayBind(settings.fieldByName(QStringLiteral("M_MY_ID")).asText(),
                     settings.fieldByName(QStringLiteral("M_MY_PS")).asText()))
        shell::stopForBindFailure(m_context.termination);
}

void TMain_Form::sendFromCommandLine() {
    const shell::CommandLine& commandLine = m_context.commandLine;
    m_ui->eFax->setText(commandLine.faxNumber());
    m_ui->eFile->setText(commandLine.file());
    // A missing page count, or one that is not a whole number, ends the creation steps here:
    // nothing is sent and the program runs on interactively with the number and the file filled
    // in. A count below 1 is reported the same way, but the program then ends, as after any
    // command-line send, so that no unattended caller waits for a window.
    try {
        PageCount = commandLine.pageCount();
    } catch (const shell::PageCountBelowOne&) {
        m_context.termination.request();
        throw;
    }
    // The program ends after this send whatever its outcome, an error escaping the handler
    // included: an unattended caller must never be left waiting for a window.
    try {
        btSendClick();
    } catch (...) {
        m_context.termination.request();
        throw;
    }
    m_context.termination.request();
}

void TMain_Form::lookUpMember(const QString& fields) {
    const QString condition = QStringLiteral("G_ID = ") + QuotedSql(m_ui->eID->text()) +
                              QStringLiteral(" and G_PASS = ") + QuotedSql(m_ui->ePW->text());
    OpenTable(m_context.dm1.GoQ, QStringLiteral("GOGAEK"), QStringLiteral("G_COUNT"), fields, condition, QString(), 1);
}

void TMain_Form::btpayClick() {
    remotequery::Query& member = m_context.dm1.GoQ;
    lookUpBalance();
    // A failed open left the query closed: asking it for its rows throws, and the label stays.
    if (member.recordCount() == 0) {
        m_ui->Pay_Lavel->setText(QStringLiteral("0 "));
        m_recentFaxNumbers->forget();
    } else {
        static const remotequery::NumberFormat balance(QStringLiteral(",0.##;-,0.##"));
        m_ui->Pay_Lavel->setText(balance.format(member.fieldByName(QStringLiteral("G_PAY")).asFloat()) +
                                 QStringLiteral(" "));
        m_recentFaxNumbers->offerFor(m_ui->eID->text());
    }
    member.close();
}

void TMain_Form::Login_ckClick() {
    shell::AutoLoginFile(m_context.folders)
        .rewrite(m_configLines, m_ui->Login_ck->isChecked(), m_ui->eID->text(), m_ui->ePW->text());
}
