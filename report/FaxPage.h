#pragma once
// A fax page as the gateway transmits it: 1728 pixels across at 204 dots per inch, rows at 196 dots
// per inch. Its pixels are taller than wide, so a page shown or printed pixel for pixel would look
// squashed; anything that shows a page goes through squarePixelSize.

#include <QImage>
#include <QSize>

namespace report {

inline constexpr int kFaxPageWidth = 1728;
inline constexpr int kFaxDotsPerInchX = 204;
inline constexpr int kFaxDotsPerInchY = 196;

// Gives the image the fax resolution (its dots per metre), which squarePixelSize reads.
void setFaxResolution(QImage& page);

// The page's size in pixels of its horizontal resolution, the same in both directions: the width as
// it is, the height scaled by the horizontal over the vertical resolution. An image without a
// resolution of its own (or a square one) keeps its size.
QSize squarePixelSize(const QImage& page);

} // namespace report
