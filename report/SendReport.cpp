/*
 * Draws one send's report as a single A4 page of PDF and puts it in place of the target file only
 * at the final commit. writeSendReport opens the file, lays a PDF writer and a painter over it,
 * and has ReportPainter draw the blocks. They share one vertical position, which head, details and
 * firstPage move down as they draw, so those three must be called in that order; the foot is
 * placed from the bottom edge instead. Text heights are measured with the painter's current font,
 * so the font is set before each measurement.
 */
#include "report/SendReport.h"

#include "platform/remotequery/NumberFormat.h"
#include "report/FaxPage.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <utility>
#include <vector>

namespace report {

namespace {

constexpr int kDotsPerInch = 300;
const QColor kNavy(0x08, 0x37, 0x72);    // the windows' title colour
const QColor kFrame(0x8A, 0xA5, 0xDD);   // the windows' frame colour
const QColor kCaption(0xDC, 0xE4, 0xF5); // the windows' caption cells
const QColor kQuiet(0x55, 0x5F, 0x6D);   // head and foot lines

// Millimetres to device pixels of the writer.
int mm(double millimetres) {
    // The cast cuts off the fraction: 36 mm gives 425 pixels, and a 0.25 mm pen gives 2, not 3.
    return static_cast<int>(millimetres * kDotsPerInch / 25.4);
}

QFont reportFont(double points, bool bold = false) {
    QFont font;
    // Faces of the packages the client depends on. Not NanumGothic: Qt embeds it with glyph widths
    // that do not match its advances, and PDF readers then lose the blanks between words.
    font.setFamilies(
        {QStringLiteral("NanumBarunGothic"), QStringLiteral("NanumMyeongjo"), QStringLiteral("Baekmuk Gulim")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QString amount(double value) {
    // As the history grid shows amounts.
    static const remotequery::NumberFormat format(QStringLiteral("#,##0.##"));
    return format.format(value);
}

// The order here is the order on the page. A page count of 0 or less is printed as unknown rather
// than as a number.
std::vector<std::pair<QString, QString>> detailRows(const SendReportData& r) {
    return {
        {QStringLiteral("회원 ID"), r.memberId},
        {QStringLiteral("수신번호"), r.recipient},
        {QStringLiteral("전송일시"), r.sentAt.date().toString(r.dateFormat) + QLatin1Char(' ') +
                                         r.sentAt.time().toString(QStringLiteral("HH:mm:ss"))},
        {QStringLiteral("페이지 수"),
         r.pages > 0 ? amount(r.pages) + QStringLiteral("페이지") : QStringLiteral("알 수 없음")},
        {QStringLiteral("요금"), amount(r.charge) + QStringLiteral("원")},
        {QStringLiteral("결과"), r.result},
    };
}

// Lays the report out top to bottom on one page whose printable area is `area`.
class ReportPainter {
public:
    ReportPainter(QPainter& painter, QRect area)
        : m_painter(painter)
        , m_area(area)
        , m_y(area.top()) {}

    void head(const QString& serviceName) {
        m_painter.setPen(kQuiet);
        m_painter.setFont(reportFont(10));
        m_y += textBlock(serviceName, m_area.width(), Qt::AlignLeft) + mm(2);
        m_painter.setPen(kNavy);
        m_painter.setFont(reportFont(22, true));
        m_y += textBlock(QStringLiteral("팩스 전송 보고서"), m_area.width(), Qt::AlignLeft) + mm(3);
        m_painter.fillRect(QRect(m_area.left(), m_y, m_area.width(), mm(0.8)), kNavy);
        m_y += mm(8);
    }

    void details(const std::vector<std::pair<QString, QString>>& rows) {
        const int captionWidth = mm(36);
        const int valueWidth = m_area.width() - captionWidth;
        const int padding = mm(3);
        for (const auto& [caption, value] : rows) {
            m_painter.setFont(reportFont(11));
            // The value alone decides the row's height. It is measured in the font and at the
            // width it is drawn with below, so its lines break where they were measured.
            const int textHeight = measure(value, valueWidth - 2 * padding);
            const int height = textHeight + 2 * padding;
            const QRect captionCell(m_area.left(), m_y, captionWidth, height);
            // QRect::right() is left plus width minus 1, so 1 is added to make the cells adjoin
            // without overlapping.
            const QRect valueCell(captionCell.right() + 1, m_y, valueWidth, height);
            m_painter.fillRect(captionCell, kCaption);
            m_painter.setPen(QPen(kFrame, mm(0.25)));
            m_painter.drawRect(captionCell);
            m_painter.drawRect(valueCell);
            m_painter.setPen(Qt::black);
            m_painter.setFont(reportFont(11, true));
            // Both on the first line: a wrapped value keeps its caption beside its beginning.
            m_painter.drawText(captionCell.adjusted(0, padding, 0, -padding), Qt::AlignHCenter | Qt::AlignTop, caption);
            m_painter.setFont(reportFont(11));
            m_painter.drawText(valueCell.adjusted(padding, padding, -padding, -padding),
                               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value);
            m_y += height;
        }
        m_y += mm(10);
    }

    // The first page, reduced to fit what is left of the page above the foot.
    void firstPage(const QImage& page, int bottom) {
        m_painter.setPen(kNavy);
        m_painter.setFont(reportFont(12, true));
        m_y += textBlock(QStringLiteral("첫 페이지"), m_area.width(), Qt::AlignLeft) + mm(3);
        const QRect room(m_area.left(), m_y, m_area.width(), bottom - m_y);
        if (page.isNull()) {
            const QRect box(room.left(), room.top(), room.width(), mm(30));
            m_painter.setPen(QPen(kFrame, mm(0.3), Qt::DashLine));
            m_painter.drawRect(box);
            m_painter.setPen(kQuiet);
            m_painter.setFont(reportFont(11));
            m_painter.drawText(box, Qt::AlignCenter, QStringLiteral("첫 페이지 이미지가 없습니다."));
            return;
        }
        // For a 1728 by 2200 fax page the square size is 1728 by 2290; in a room of 2055 by 1500
        // that shrinks to 1131 by 1500, with 462 pixels free on its left.
        const QSize shown = squarePixelSize(page).scaled(room.size(), Qt::KeepAspectRatio);
        const QRect target(QPoint(room.left() + (room.width() - shown.width()) / 2, room.top()), shown);
        // The target size already corrects for the uneven fax pixels, so the raw image's aspect
        // ratio is ignored. Converting first gives black-and-white pixels grey levels to blend
        // into when reduced.
        const QImage reduced =
            page.convertToFormat(page.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB32)
                .scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_painter.drawImage(target, reduced);
        m_painter.setPen(QPen(kFrame, mm(0.3)));
        m_painter.drawRect(target);
    }

    void foot(const QString& companyName) {
        const int top = m_area.bottom() - mm(8);
        m_painter.fillRect(QRect(m_area.left(), top, m_area.width(), mm(0.3)), kFrame);
        m_painter.setPen(kQuiet);
        m_painter.setFont(reportFont(9));
        const QRect line(m_area.left(), top + mm(2), m_area.width(), mm(6));
        m_painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, companyName);
        m_painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("1 / 1 페이지"));
    }

    // Leaves 6 mm between the picture's room and the foot's line, which lies 8 mm above the
    // bottom.
    int footTop() const { return m_area.bottom() - mm(14); }

private:
    int measure(const QString& text, int width) const {
        // The zero height does not limit the result: the bounding rectangle grows downwards to
        // hold the wrapped lines.
        return m_painter.boundingRect(QRect(0, 0, width, 0), Qt::TextWordWrap, text).height();
    }
    // Draws a wrapped block at the current line and returns its height.
    int textBlock(const QString& text, int width, Qt::Alignment alignment) {
        const int height = measure(text, width);
        m_painter.drawText(QRect(m_area.left(), m_y, width, height), alignment | Qt::TextWordWrap, text);
        return height;
    }

    QPainter& m_painter;
    QRect m_area;
    int m_y;
};

} // namespace

SendReportOutcome writeSendReport(const SendReportData& report, const QString& path) {
    // Data goes to a temporary file until commit; an early return below leaves without committing,
    // which discards it and keeps the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("전송 보고서 파일을 만들 수 없습니다: %1").arg(file.errorString())};
    {
        // The inner scope ends the painter, then the writer, before the commit, since the PDF's
        // closing parts are written only when painting ends.
        QPdfWriter writer(&file);
        writer.setResolution(kDotsPerInch);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 16, 18, 14),
                                         QPageLayout::Millimeter));
        writer.setTitle(QStringLiteral("팩스 전송 보고서"));
        writer.setCreator(report.serviceName);
        QPainter painter;
        if (!painter.begin(&writer))
            return {false, QStringLiteral("전송 보고서를 그릴 수 없습니다.")};
        // The writer's width and height leave out the margins, and its origin is the printable
        // area's corner: 210 mm less two margins of 18 is 174 mm, or about 2055 pixels.
        ReportPainter layout(painter, QRect(0, 0, writer.width(), writer.height()));
        layout.head(report.serviceName);
        layout.details(detailRows(report));
        layout.firstPage(report.firstPage, layout.footTop());
        layout.foot(report.companyName);
    }
    // The commit also fails after an earlier write error, so errors met while drawing surface
    // here.
    if (!file.commit())
        return {false, QStringLiteral("전송 보고서를 저장하지 못했습니다: %1").arg(file.errorString())};
    return {true, {}};
}

} // namespace report
