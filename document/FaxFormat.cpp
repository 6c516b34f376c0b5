/*
 * Works in inches to decide how a page lands on the fax. fitsA3 holds a paper size against the
 * limit; faxLayout settles the turn first and then the scale, which depends on the width after the
 * turn.
 */
#include "document/FaxFormat.h"

#include <algorithm>
#include <cmath>

namespace document {
namespace {

constexpr double mmPerInch = 25.4;
constexpr double a3ShortMm = 297;
constexpr double a3LongMm = 420;
constexpr double paperToleranceMm = 3;

} // namespace

bool fitsA3(QSizeF inches) {
    const double shortMm = std::min(inches.width(), inches.height()) * mmPerInch;
    const double longMm = std::max(inches.width(), inches.height()) * mmPerInch;
    return shortMm <= a3ShortMm + paperToleranceMm && longMm <= a3LongMm + paperToleranceMm;
}

FaxLayout faxLayout(QSizeF inches) {
    FaxLayout layout;
    const double lineInches = double(faxLineWidth) / faxDpiX;
    layout.turned = inches.width() > inches.height() && inches.width() > lineInches;
    const QSizeF upright = layout.turned ? inches.transposed() : inches;
    // A3 is 11.69 inches wide against a line of 8.47, so scale is 0.724 and content 1728 x 2348;
    // A4 keeps scale 1.
    const double scale = std::min(1.0, lineInches / upright.width());
    const auto pixels = [](double length, int dpi) { return std::max(1, int(std::lround(length * dpi))); };
    layout.content = QSize(std::min(faxLineWidth, pixels(upright.width() * scale, faxDpiX)),
                           pixels(upright.height() * scale, faxDpiY));
    return layout;
}

} // namespace document
