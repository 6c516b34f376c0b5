#pragma once
// A written transmission report as a member's PDF reader sees it, read back with poppler's tools
// (pdftotext, pdfimages); for the tests that reach the report through the windows.

#include <QString>

namespace reporttest {

// The text of the PDF with every run of blanks and line breaks as one blank; empty, and the test
// failed, when pdftotext does not run to a clean end.
QString pdfText(const QString& pdf);
// The pictures the PDF holds (pdfimages -list).
int pdfImageCount(const QString& pdf);

} // namespace reporttest
