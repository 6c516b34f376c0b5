#pragma once
// Documents made by the tests themselves (PDF through Ghostscript, pictures through QImage, GIF and
// TIFF written directly) and fax files read back, for the document tests and the gateway's.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

namespace doctest {

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a program without a shell, stopped after limitMs.
ToolRun runTool(const QString& program, const QStringList& arguments, int limitMs = 60000);

// One PostScript page of w x h points drawing body (PostScript, y up from the bottom left).
QString psPage(double w, double h, const QString& body);
// A PDF of the pages, made by Ghostscript; extra are more gs options (a password, say).
void writePdf(const QString& path, const QString& pages, const QStringList& extra = {});
// A black bar and a line of text on an A4 page.
QString a4TextPage(int number);

// A two-colour GIF (white, black: pixels darker than mid-gray are black), which QImage cannot write.
void writeGif(const QString& path, const QImage& picture);
// A multi-page 8-bit gray TIFF, each page white with a black square in its middle; dpi 0 writes no
// resolution.
void writeGrayTiff(const QString& path, int pages, QSize pixels, double dpi);

// The pages of a fax file, decoded by libtiff, as Format_Mono images (index 1 black).
std::vector<QImage> readFaxPages(const QString& path);
// The share of black pixels in the area of a fax page.
double blackShare(const QImage& page, QRect area);

} // namespace doctest
