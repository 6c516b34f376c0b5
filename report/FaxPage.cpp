/*
 * Stamps the fax resolution on an image, and derives from an image's resolution the size at which
 * its shape looks right.
 */
#include "report/FaxPage.h"

#include <cmath>

namespace report {

namespace {
constexpr double kInchesPerMetre = 1000.0 / 25.4;
}

void setFaxResolution(QImage& page) {
    page.setDotsPerMeterX(static_cast<int>(std::lround(kFaxDotsPerInchX * kInchesPerMetre)));
    page.setDotsPerMeterY(static_cast<int>(std::lround(kFaxDotsPerInchY * kInchesPerMetre)));
}

QSize squarePixelSize(const QImage& page) {
    const int across = page.dotsPerMeterX();
    const int down = page.dotsPerMeterY();
    if (across <= 0 || down <= 0)
        return page.size();
    // A 1728 by 2200 page at 8031 by 7717 dots per metre becomes 1728 by 2290.
    return {page.width(), static_cast<int>(std::lround(static_cast<double>(page.height()) * across / down))};
}

} // namespace report
