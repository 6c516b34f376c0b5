#pragma once
// One page of a document as a fax page: faxLineWidth pixels wide, as tall as its layout says,
// black and white (QImage::Format_Mono, colour index 1 black, as TIFF's "min is white" wants).

#include "document/Document.h"

#include <QImage>

namespace document {

// Near-white and near-black shades are taken as white and black (paper grain, scanner noise,
// JPEG ringing around text); the shades between are dithered by error diffusion, so that
// photographs keep their tones.
inline constexpr int whiteFrom = 225;
inline constexpr int blackUpTo = 40;

// The gray page centred on the fax line, in black and white. gray is Format_Grayscale8, at most
// faxLineWidth wide.
QImage faxBlackAndWhite(const QImage& gray);

// Renders page index (0-based) of the document. Throws DocumentRefused.
QImage renderFaxPage(const Document& document, int index);

} // namespace document
