/*
 * Draws a numbered test fax in grey through a vertical squeeze, then reduces it to one bit and
 * sets the fax resolution on the result, so that a viewer honouring the resolution shows the
 * circle round and the frame square.
 */
#include "tests/report/SampleFaxPages.h"

#include "report/FaxPage.h"

#include <QFont>
#include <QPainter>

namespace reporttest {

QImage sampleFaxPage(int number, int count) {
    QImage canvas(report::kFaxPageWidth, kSamplePageRows, QImage::Format_Grayscale8);
    canvas.fill(Qt::white);
    {
        // The painter has a block of its own so that it has let go of the canvas before the
        // conversion reads it.
        QPainter painter(&canvas);
        // Draw in square units; the rows are then squeezed to the fax's vertical resolution.
        painter.scale(1.0, static_cast<double>(report::kFaxDotsPerInchY) / report::kFaxDotsPerInchX);
        painter.setPen(QPen(Qt::black, 6));
        QFont heading;
        heading.setFamilies({QStringLiteral("NanumGothic")});
        heading.setPixelSize(90);
        heading.setBold(true);
        painter.setFont(heading);
        painter.drawText(QRect(120, 140, 1488, 140), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("견적서"));
        QFont body = heading;
        body.setBold(false);
        body.setPixelSize(44);
        painter.setFont(body);
        painter.drawLine(120, 300, 1608, 300);
        for (int line = 0; line < 8; ++line)
            painter.drawText(QPoint(120, 400 + line * 70), QStringLiteral("%1. 품목 %2 — 수량 %3개, 단가 %4원")
                                                               .arg(line + 1)
                                                               .arg(line + 1)
                                                               .arg(10 * (line + 1))
                                                               .arg(1500 + 250 * line));
        painter.drawRect(QRect(120, 1000, 600, 600));
        painter.drawEllipse(QRect(900, 1000, 600, 600));
        QFont big = heading;
        big.setPixelSize(200);
        painter.setFont(big);
        painter.drawText(QRect(120, 1750, 1488, 300), Qt::AlignCenter,
                         QStringLiteral("%1 / %2").arg(number).arg(count));
    }
    QImage page = canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    report::setFaxResolution(page);
    return page;
}

} // namespace reporttest
