#include "document/FaxPage.h"

#include <algorithm>
#include <vector>

namespace document {

QImage faxBlackAndWhite(const QImage& gray) {
    const int height = gray.height();
    const int left = (faxLineWidth - gray.width()) / 2;
    QImage page(faxLineWidth, height, QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(0);
    page.setDotsPerMeterX(qRound(faxDpiX / 0.0254));
    page.setDotsPerMeterY(qRound(faxDpiY / 0.0254));

    // Floyd-Steinberg in alternating directions (no drift to one side); the error carried to the
    // next row sits in a line with one spare cell on each side.
    std::vector<int> here(std::size_t(gray.width()) + 2, 0);
    std::vector<int> below(here.size(), 0);
    for (int y = 0; y < height; ++y) {
        const uchar* in = gray.constScanLine(y);
        uchar* out = page.scanLine(y);
        const bool forward = y % 2 == 0;
        const int step = forward ? 1 : -1;
        std::fill(below.begin(), below.end(), 0);
        for (int i = 0; i < gray.width(); ++i) {
            const int x = forward ? i : gray.width() - 1 - i;
            int shade = in[x];
            shade = shade >= whiteFrom ? 255 : shade <= blackUpTo ? 0 : shade;
            const int wanted = shade + here[std::size_t(x + 1)] / 16;
            const bool black = wanted < 128;
            const int error = wanted - (black ? 0 : 255);
            here[std::size_t(x + 1 + step)] += error * 7;
            below[std::size_t(x + 1 - step)] += error * 3;
            below[std::size_t(x + 1)] += error * 5;
            below[std::size_t(x + 1 + step)] += error;
            if (black) {
                const int column = left + x;
                out[column >> 3] |= uchar(0x80 >> (column & 7));
            }
        }
        here.swap(below);
    }
    return page;
}

QImage renderFaxPage(const Document& document, int index) {
    const FaxLayout layout = faxLayout(document.pageInches(index));
    return faxBlackAndWhite(document.renderGray(index, layout));
}

} // namespace document
