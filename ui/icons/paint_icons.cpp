// Paints the window's pictures into PNG files: the pictures are ours, kept as code so they can be
// redrawn at another size or colour. Usage: paint_icons <folder>   (writes into <folder> and <folder>/list)
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&)>;

// One palette for the pictures, so changing a value here recolours each picture that uses it;
// shades needed in a single spot are written out in the function that draws them.
const QColor kNavy(0x08, 0x37, 0x72);
const QColor kBlue(0x3D, 0x6F, 0xC0);
const QColor kSky(0x9B, 0xB9, 0xE0);
const QColor kPaper(0xFF, 0xFF, 0xFF);
const QColor kYellow(0xF5, 0xC2, 0x3C);
const QColor kOrange(0xE0, 0x8A, 0x1E);
const QColor kGreen(0x2E, 0x8B, 0x3E);
const QColor kRed(0xC8, 0x32, 0x2C);
const QColor kSkin(0xF2, 0xC9, 0x9B);

// Every picture is drawn on a 16-unit square and scaled to its pixel size.
bool save(const QString& path, int size, const Draw& draw) {
    // A new QImage holds undefined pixels, so the fill has to come before any drawing; it also
    // gives the area around the shapes its transparency.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 16.0 keeps the fraction: 24 pixels give 1.5 per unit and 9 give 0.5625, where
    // integer division would give 1 and 0. Pen widths scale with it, so a 1.0 line is 1.5 pixels
    // wide at 24.
    p.scale(size / 16.0, size / 16.0);
    draw(p);
    // The painter has to let go of the image before the image is written. The file format follows
    // from the suffix of the path.
    p.end();
    if (!image.save(path)) {
        std::fprintf(stderr, "paint_icons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Brush and pen stay set on the painter until changed, so a drawing function may follow this with
// setBrush alone and keep the line. The line is one unit wide and centred on its coordinates,
// which is why many edges lie on halves: an edge at 1.5 covers exactly 1 to 2, a whole pixel at
// size 16.
void outlined(QPainter& p, const QColor& fill, const QColor& line) {
    p.setBrush(fill);
    p.setPen(QPen(line, 1.0));
}

void fax(QPainter& p) {
    outlined(p, kPaper, kNavy);
    p.drawRect(QRectF(4.5, 1.5, 7, 6)); // sheet in the feeder
    p.drawLine(QPointF(6, 3.5), QPointF(10, 3.5));
    p.drawLine(QPointF(6, 5.5), QPointF(10, 5.5));
    outlined(p, kSky, kNavy);
    // Drawn after the sheet so that the body covers the sheet's lower edge at 7.5.
    p.drawRoundedRect(QRectF(1.5, 7.5, 13, 7), 1.5, 1.5);
    outlined(p, kNavy, kNavy);
    p.drawRect(QRectF(3.5, 9.5, 5, 1));
    for (int i = 0; i < 3; ++i) {
        p.drawEllipse(QPointF(10.5 + i * 1.3, 11.8), 0.45, 0.45);
    }
}

void folder(QPainter& p) {
    outlined(p, kYellow, kOrange);
    QPainterPath back;
    back.moveTo(1.5, 13.5);
    back.lineTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(13.5, 5);
    back.lineTo(13.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    // Only the fill changes; the orange line carries over from the back. The front has to be drawn
    // second to lie over it.
    p.setBrush(QColor(0xFF, 0xDD, 0x73));
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(3.5, 7.5);
    front.lineTo(15, 7.5);
    front.lineTo(13.5, 13.5);
    front.closeSubpath();
    p.drawPath(front);
}

void paperPlane(QPainter& p) {
    outlined(p, kPaper, kBlue);
    QPainterPath wing;
    wing.moveTo(1, 8);
    wing.lineTo(15, 1.5);
    wing.lineTo(11, 14);
    wing.lineTo(7.5, 10);
    wing.closeSubpath();
    p.drawPath(wing);
    p.setBrush(kSky);
    QPainterPath fold;
    // The fold shares the edge from (7.5, 10) to (15, 1.5) with the wing; moving one of these
    // points means moving it in both paths.
    fold.moveTo(7.5, 10);
    fold.lineTo(15, 1.5);
    fold.lineTo(6.5, 14.5);
    fold.closeSubpath();
    p.drawPath(fold);
}

void calendar(QPainter& p) {
    outlined(p, kPaper, kNavy);
    p.drawRect(QRectF(1.5, 2.5, 13, 12));
    outlined(p, kRed, kNavy);
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
    // No outline for the day cells: rows are 2.4 apart and cells 1.4 high, so a one-unit line
    // around each would close the 1.0 gap between them.
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            p.drawRect(QRectF(3 + col * 2.8, 7 + row * 2.4, 1.6, 1.4));
        }
    }
}

void person(QPainter& p) {
    outlined(p, kBlue, kNavy);
    // Angles count in sixteenths of a degree, so 180 * 16 is the upper half of the ellipse. Its
    // box runs from 9 to 19, which puts the flat edge of the shoulders at 14.
    p.drawChord(QRectF(2.5, 9, 11, 10), 0, 180 * 16);
    outlined(p, kSkin, QColor(0xA0, 0x70, 0x40));
    p.drawEllipse(QRectF(5, 2, 6, 6.5));
}

void personEdit(QPainter& p) {
    p.save();
    // Shifts the figure left to make room for the pencil; the restore lets the pencil be placed
    // from the picture's own origin.
    p.translate(-1.5, 0);
    person(p);
    p.restore();
    // pencil across the lower right corner
    p.save();
    // Moving before rotating turns the pencil about (12, 10). The positive angle is clockwise, so
    // the tip at (0, 5) lands near (8.5, 13.5), pointing to the lower left.
    p.translate(12, 10);
    p.rotate(45);
    outlined(p, kYellow, kOrange);
    p.drawRect(QRectF(-1.2, -5, 2.4, 7.5));
    outlined(p, kSkin, kOrange);
    QPainterPath tip;
    tip.moveTo(-1.2, 2.5);
    tip.lineTo(1.2, 2.5);
    tip.lineTo(0, 5);
    tip.closeSubpath();
    p.drawPath(tip);
    p.restore();
}

void coinLookup(QPainter& p) {
    outlined(p, kYellow, kOrange);
    p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
    p.setPen(QPen(kOrange, 1.2));
    p.drawLine(QPointF(4.5, 4.5), QPointF(6.5, 8.5));
    p.drawLine(QPointF(6.5, 8.5), QPointF(8.5, 4.5));
    p.drawLine(QPointF(4, 6.3), QPointF(9, 6.3));
    // magnifier handle: a lookup of the amount
    p.setPen(QPen(kNavy, 2.2, Qt::SolidLine, Qt::RoundCap));
    // Starts just outside the coin, whose edge on this diagonal is near 10.04, so the coin doubles
    // as the lens.
    p.drawLine(QPointF(10.5, 10.5), QPointF(14.5, 14.5));
}

void key(QPainter& p) {
    outlined(p, kYellow, kOrange);
    p.drawEllipse(QRectF(1.5, 1.5, 6.5, 6.5));
    p.setBrush(kPaper);
    p.drawEllipse(QRectF(3.5, 3.5, 2, 2));
    p.setPen(QPen(kOrange, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 7), QPointF(14, 14));
    p.drawLine(QPointF(11.5, 11.5), QPointF(13.5, 9.5));
    p.drawLine(QPointF(13, 13), QPointF(14.5, 11.5));
}

void spreadsheet(QPainter& p) {
    outlined(p, kPaper, kGreen);
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(kGreen);
    p.drawRect(QRectF(1.5, 1.5, 13, 3));
    p.setPen(QPen(kGreen, 0.8));
    for (double y : {7.5, 10.5}) {
        p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
    }
    for (double x : {5.5, 10.0}) {
        p.drawLine(QPointF(x, 4.5), QPointF(x, 14.5));
    }
}

void closeCross(QPainter& p) {
    outlined(p, kRed, QColor(0x8A, 0x1C, 0x18));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(kPaper, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.3, 5.3), QPointF(10.7, 10.7));
    p.drawLine(QPointF(10.7, 5.3), QPointF(5.3, 10.7));
}

void globe(QPainter& p) {
    outlined(p, QColor(0xCF, 0xE3, 0xFA), kBlue);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    // At this height the circle's outline is centred near 2.34 and 13.66; ending the line slightly
    // inside keeps it from sticking out.
    p.drawLine(QPointF(2.7, 4.8), QPointF(13.3, 4.8));
    p.drawLine(QPointF(2.7, 11.2), QPointF(13.3, 11.2));
}

void newMember(QPainter& p) {
    person(p);
    outlined(p, kGreen, QColor(0x1C, 0x5A, 0x26));
    // The badge reaches 15.5, and half its line fills the rest up to 16; any larger and it would
    // be cut off.
    p.drawEllipse(QRectF(9.5, 9.5, 6, 6));
    p.setPen(QPen(kPaper, 1.2));
    p.drawLine(QPointF(12.5, 10.8), QPointF(12.5, 14.2));
    p.drawLine(QPointF(10.8, 12.5), QPointF(14.2, 12.5));
}

// The registration window's header: a member card with a photo and two lines of text.
void memberCard(QPainter& p) {
    outlined(p, kPaper, kNavy);
    p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 1.5, 1.5);
    outlined(p, kSky, kNavy);
    p.drawRect(QRectF(0.5, 2.5, 15, 2.5)); // the card's band
    p.save();
    p.translate(1.2, 5.6);
    // Shrinks the whole figure, lines included: its shoulders, 2.5 to 13.5, land at about 2.3 to
    // 6.9, left of the text lines. The clip below is therefore given in the figure's units.
    p.scale(0.42, 0.42);
    p.setClipRect(QRectF(1, 1, 14, 16));
    person(p);
    // Also drops the clip, which ends at 7.5 on the card and would otherwise hide the text lines.
    p.restore();
    p.setPen(QPen(kNavy, 1.0));
    p.drawLine(QPointF(8.5, 7.5), QPointF(13.5, 7.5));
    p.drawLine(QPointF(8.5, 10), QPointF(12, 10));
}

void arrowNext(QPainter& p) {
    outlined(p, kGreen, QColor(0x1C, 0x5A, 0x26));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(kPaper);
    p.drawPolygon(QPolygonF({QPointF(4.5, 6.5), QPointF(8, 6.5), QPointF(8, 4), QPointF(12, 8), QPointF(8, 12),
                             QPointF(8, 9.5), QPointF(4.5, 9.5)}));
}

// A filled-in form with a tick: the member data is complete.
void formDone(QPainter& p) {
    outlined(p, kPaper, kNavy);
    p.drawRect(QRectF(2.5, 1.5, 9, 13));
    p.setPen(QPen(kSky, 1.0));
    for (double y : {4.5, 7.0, 9.5})
        p.drawLine(QPointF(4.5, y), QPointF(9.5, y));
    p.setPen(QPen(kGreen, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(7, 11), QPointF(9.5, 13.5), QPointF(14.5, 7.5)}));
}

// Cancel: an arrow turning back.
void turnBack(QPainter& p) {
    // A path is filled even when it is open, so the brush must be off for the bend to be a plain
    // stroke.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
    QPainterPath bend;
    bend.moveTo(5, 5.5);
    bend.lineTo(9.5, 5.5);
    bend.cubicTo(15.5, 5.5, 15.5, 13.5, 9.5, 13.5);
    bend.lineTo(6, 13.5);
    p.drawPath(bend);
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    // Overlaps the start of the bend at x = 5, hiding its round cap.
    p.drawPolygon(QPolygonF({QPointF(1, 5.5), QPointF(6, 1.5), QPointF(6, 9.5)}));
}

void checkMark(QPainter& p) {
    p.setPen(QPen(kNavy, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
}

void arrowDown(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawPolygon(QPolygonF({QPointF(3, 5.5), QPointF(13, 5.5), QPointF(8, 11)}));
}

// The upgrade window's picture: the globe with a download arrow in front.
void upgrade(QPainter& p) {
    globe(p);
    // Drawn over the globe, so the order of the two matters.
    outlined(p, kGreen, QColor(0x1C, 0x5A, 0x26));
    p.drawPolygon(QPolygonF({QPointF(9.5, 7.5), QPointF(13.5, 7.5), QPointF(13.5, 11), QPointF(15.5, 11),
                             QPointF(11.5, 15.5), QPointF(7.5, 11), QPointF(9.5, 11)}));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: paint_icons <folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // Creates the folder itself along with its subfolder; if that fails, each save reports its own
    // file.
    QDir().mkpath(dir + "/list");
    // The icon list of the main window, in index order.
    const Draw list[] = {fax,        folder, paperPlane,  calendar,   person, personEdit,
                         coinLookup, key,    spreadsheet, closeCross, globe};
    bool ok = true;
    int index = 0;
    for (const Draw& draw : list) {
        // The position in the array is the file name, padded to two digits: fax becomes 00.png and
        // globe 10.png, so inserting a picture renumbers those after it. The save stands left of
        // && so that one failure does not skip the remaining pictures.
        ok = save(QString("%1/list/%2.png").arg(dir).arg(index++, 2, 10, QChar('0')), 16, draw) && ok;
    }
    ok = save(dir + "/header.png", 24, fax) && ok;
    ok = save(dir + "/new_member.png", 32, newMember) && ok;
    ok = save(dir + "/check.png", 9, checkMark) && ok;
    // The registration window.
    ok = save(dir + "/member_header.png", 24, memberCard) && ok;
    ok = save(dir + "/next.png", 16, arrowNext) && ok;
    ok = save(dir + "/done.png", 16, formDone) && ok;
    ok = save(dir + "/cancel.png", 16, turnBack) && ok;
    ok = save(dir + "/arrow_down.png", 9, arrowDown) && ok;
    ok = save(dir + "/upgrade.png", 24, upgrade) && ok;
    // 1 means at least one picture was not written; 2 is kept for a wrong call.
    return ok ? 0 : 1;
}
