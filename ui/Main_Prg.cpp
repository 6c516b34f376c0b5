#include "ui/Main_Prg.h"

#include "platform/dialogs/Dialogs.h"
#include "ui/Style.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <stdexcept>

using faxui::FieldColumnsModel;
using faxui::GridColumn;

// "*gif" without a dot on purpose: names that merely end in gif are listed too.
const QString TMain_Form::kPictureFilter = QStringLiteral("Bmp,jpg,gif (*.bmp *.jpg *gif)");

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

TMain_Form::TMain_Form(const MainWindowTexts& texts, QWidget* parent)
    // Title bar with the system menu and the close box only.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::TMain_Form>()) {
    faxui::initUiResources(); // the form's pictures are resources
    m_ui->setupUi(this);
    // After the form and before any change of window flags: either order stops the children
    // inheriting the form's font.
    faxui::applySharedStyle(*this);
    setFixedSize(size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    // Raised title: a white copy of the text one pixel down and right.
    auto* highlight = new QGraphicsDropShadowEffect(m_ui->RzLabel4);
    highlight->setColor(Qt::white);
    highlight->setOffset(1, 1);
    highlight->setBlurRadius(0);
    m_ui->RzLabel4->setGraphicsEffect(highlight);

    m_eFileButton =
        m_ui->eFile->addAction(QIcon(QStringLiteral(":/ui/icons/list/01.png")), QLineEdit::TrailingPosition);
    m_eFileButton->setObjectName(QStringLiteral("eFileButton"));

    m_sendHistoryColumns = makeGrid(*m_ui->RzDBGrid4, sendHistoryColumns(), this);
    m_sendSummaryColumns = makeGrid(*m_ui->RzDBGrid2, sendSummaryColumns(), this);
    m_depositColumns = makeGrid(*m_ui->RzDBGrid3, depositColumns(), this);

    showSettingTexts(texts);

    connect(m_ui->Close_Button, &QPushButton::clicked, this, &TMain_Form::Close_ButtonClick);
    connect(new QShortcut(QKeySequence(Qt::Key_F12), this), &QShortcut::activated, this,
            &TMain_Form::Close_ButtonClick);
    connect(m_eFileButton, &QAction::triggered, this, &TMain_Form::eFileButtonClick);
    // Enter in the fax number goes on to the next box, as Tab would.
    connect(m_ui->eFax, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
}

TMain_Form::~TMain_Form() = default;

void TMain_Form::showSettingTexts(const MainWindowTexts& texts) {
    m_ui->Label4->setText(
        QStringLiteral("(%1:%2 예금주:%3)").arg(texts.bankName, texts.bankAccount, texts.accountHolder));
    m_ui->Label5->setText(QStringLiteral("3.고객지원센터 대표전화 %1으로 입금").arg(texts.supportPhone));
    m_ui->RzGlyphStatus1->setText(QStringLiteral("개발사:%1 %2").arg(texts.company, texts.web));
    m_ui->RzGlyphStatus3->setText(QStringLiteral("대표전화:%1").arg(texts.supportPhone));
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
    if (const auto path = platform::dialogs().openFileName(this, kPictureFilter)) {
        m_ui->eFile->setText(*path);
    }
}
