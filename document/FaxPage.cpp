#include "document/FaxPage.h"

#include <algorithm>
#include <array>
#include <vector>

namespace document {
namespace {

int cleanShade(int shade) {
    return shade >= whiteFrom ? 255 : shade <= blackUpTo ? 0 : shade;
}

// Whether a shade is neither taken as white nor as black; written so that the compiler checks a
// line many shades at a time.
uchar inBetween(uchar shade) {
    return uchar(uchar(shade - blackUpTo - 1) < whiteFrom - blackUpTo - 1);
}

// Floyd-Steinberg along one line, Step +1 left to right or -1 right to left, each pixel put on
// the fax line as 0 (black) or 255 (white). The error from the line above sits in `above`, the
// error for the line below goes to `below` (each with a spare cell either side); the error carried
// along the line, and the cells of `below` still open, stay in registers.
template <int Step>
void diffuseLine(const uchar* in, int width, const int* above, int* below, uchar* line) {
    int along = 0;      // to this pixel from the one before
    int behind = 0;     // below the pixel before: from the two before it so far
    int underneath = 0; // below this pixel: from the one before so far
    for (int i = 0; i < width; ++i) {
        const int x = Step > 0 ? i : width - 1 - i;
        const int wanted = cleanShade(in[x]) + (above[x + 1] + along) / 16;
        const bool black = wanted < 128;
        const int error = wanted - (black ? 0 : 255);
        along = error * 7;
        below[x + 1 - Step] = behind + error * 3;
        behind = underneath + error * 5;
        underneath = error;
        line[x] = black ? 0 : 255;
    }
    const int last = Step > 0 ? width - 1 : 0;
    below[last + 1] = behind;
    below[last + 1 + Step] = underneath;
}

// The line of shades on the whole fax line, eight pixels a byte, black where the shade is taken as
// black.
void packLine(const uchar* shades, uchar* out) {
    for (int byte = 0; byte < faxLineWidth / 8; ++byte) {
        const uchar* eight = shades + byte * 8;
        uchar bits = 0;
        for (int k = 0; k < 8; ++k) {
            bits |= uchar(int(eight[k] <= blackUpTo) << (7 - k));
        }
        out[byte] = bits;
    }
}

} // namespace

QImage faxBlackAndWhite(const QImage& gray) {
    const int width = gray.width();
    const int height = gray.height();
    const int left = (faxLineWidth - width) / 2;
    QImage page(faxLineWidth, height, QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(0);
    page.setDotsPerMeterX(qRound(faxDpiX / 0.0254));
    page.setDotsPerMeterY(qRound(faxDpiY / 0.0254));

    // Lines run in alternating directions (no drift to one side), diffused only where a shade
    // between white and black, or error from the line above, calls for it: a letter's text lines
    // and blank paper take the short way.
    std::vector<int> above(std::size_t(width) + 2, 0);
    std::vector<int> below(above.size(), 0);
    // The fax line as shades, paper on either side of the page.
    std::array<uchar, faxLineWidth> line;
    line.fill(255);
    uchar* const onLine = line.data() + left;
    bool errorCarried = false;
    for (int y = 0; y < height; ++y) {
        const uchar* in = gray.constScanLine(y);
        uchar* out = page.scanLine(y);
        if (!errorCarried) {
            uchar between = 0;
            uchar darkest = 255;
            for (int x = 0; x < width; ++x) {
                between |= inBetween(in[x]);
                darkest = std::min(darkest, in[x]);
            }
            // A line of clean white and black that no error reaches diffuses nothing.
            if (!between) {
                if (darkest <= blackUpTo) {
                    std::copy(in, in + width, onLine);
                    packLine(line.data(), out);
                }
                continue;
            }
        }
        if (y % 2 == 0) {
            diffuseLine<1>(in, width, above.data(), below.data(), onLine);
        } else {
            diffuseLine<-1>(in, width, above.data(), below.data(), onLine);
        }
        packLine(line.data(), out);
        above.swap(below);
        errorCarried = std::any_of(above.begin() + 1, above.end() - 1, [](int error) { return error != 0; });
    }
    return page;
}

QImage renderFaxPage(const Document& document, int index) {
    const FaxLayout layout = faxLayout(document.pageInches(index));
    return faxBlackAndWhite(document.renderGray(index, layout));
}

} // namespace document
