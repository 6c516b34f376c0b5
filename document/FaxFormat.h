#pragma once
// The fax page every document becomes: a 1728-pixel line (215 mm) at 204 x 196 dots per inch,
// black and white. Where a page of a given paper size lands on that line is decided here alone.

#include <QSize>
#include <QSizeF>
#include <cstdint>

namespace document {

inline constexpr int faxLineWidth = 1728;
inline constexpr int faxDpiX = 204;
inline constexpr int faxDpiY = 196;

inline constexpr int maxFaxPages = 100;
inline constexpr int maxPictureMegapixels = 100;
inline constexpr std::int64_t maxPicturePixels = std::int64_t{maxPictureMegapixels} * 1'000'000;

// Pictures say little reliable about their printed size (most files claim 72 dpi whatever they
// hold), so a BMP, JPG or GIF, and a TIFF without a resolution, is taken at screen size.
inline constexpr double assumedPictureDpi = 96;

// A3 (297 x 420 mm, either way round) with 3 mm for producers that round their paper sizes.
bool fitsA3(QSizeF inches);

struct FaxLayout {
    // A landscape page wider than the line is turned a quarter counter-clockwise (its top to the
    // left), as fax machines send landscape pages, so that it keeps a readable size.
    bool turned = false;
    // The page on the fax, in fax pixels, after the turn: its printed size, made smaller when it
    // is wider than the line and never larger. The fax page is this tall; it is centred on the line.
    QSize content;
};

FaxLayout faxLayout(QSizeF inches);

} // namespace document
