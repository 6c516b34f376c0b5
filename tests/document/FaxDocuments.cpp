/*
 * Builds the input files of the document tests and turns finished fax files back into images that
 * can be measured. PostScript page strings are joined by the caller and run through Ghostscript as
 * a child process; the GIF is put together byte by byte and the TIFF goes through libtiff. Fax
 * files come back as one-bit images in which index 1 is black, and the black count relies on that.
 * The writers check with ASSERT, which ends the writer alone: the calling test goes on with the
 * failure recorded.
 */
#include "tests/document/FaxDocuments.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace doctest {

ToolRun runTool(const QString& program, const QStringList& arguments, int limitMs) {
    QProcess process;
    // A tool that reads its standard input meets end of file at once instead of waiting for a
    // terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    ToolRun run;
    // Also false when the program could not be started, so callers test finished together with
    // exitCode.
    run.finished = process.waitForFinished(limitMs);
    if (!run.finished) {
        process.kill();
        // Gives the killed process time to end, so that its status and the output so far can be
        // collected below.
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString psPage(double w, double h, const QString& body) {
    // The body goes in last: a %1 inside it is no longer taken for a place marker.
    return QStringLiteral("<< /PageSize [%1 %2] >> setpagedevice\n%3\nshowpage\n").arg(w).arg(h).arg(body);
}

QString a4TextPage(int number) {
    // In points from the top, the bar covers 842 - 750 = 92 to 142 and the text's baseline lies at
    // 242. The tests compute their pixel positions from these numbers.
    return psPage(595, 842,
                  QStringLiteral("100 700 200 50 rectfill /Helvetica findfont 24 scalefont setfont 100 600 moveto "
                                 "(Fax page %1) show")
                      .arg(number));
}

void writePdf(const QString& path, const QString& pages, const QStringList& extra) {
    // The PostScript lies beside the PDF and is removed after success; when Ghostscript fails it
    // stays.
    const QString source = path + QStringLiteral(".ps");
    QFile ps(source);
    ASSERT_TRUE(ps.open(QIODevice::WriteOnly));
    ps.write("%!PS\n" + pages.toLatin1());
    ps.close();
    const ToolRun gs = runTool(QStringLiteral("gs"),
                               QStringList{QStringLiteral("-q"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                                           QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite")} +
                                   extra + QStringList{QStringLiteral("-o"), path, source});
    ASSERT_TRUE(gs.finished && gs.exitCode == 0) << gs.err.toStdString();
    QFile::remove(source);
}

void writeGif(const QString& path, const QImage& picture) {
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray gif("GIF89a");
    // GIF stores 16-bit numbers low byte first: 300 becomes 0x2C, 0x01.
    const auto put16 = [&](int v) {
        gif.append(char(v & 0xFF));
        gif.append(char(v >> 8));
    };
    put16(gray.width());
    put16(gray.height());
    gif.append(char(0x81)); // a global table of 4 colours
    gif.append('\0');
    gif.append('\0');
    // Entry 0 is white and entry 1 black, matching the codes emitted for the pixels; the other two
    // just fill the table.
    gif.append(QByteArray("\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12));
    gif.append(',');
    put16(0);
    put16(0);
    put16(gray.width());
    put16(gray.height());
    gif.append('\0');
    gif.append('\2'); // LZW minimum code size 2: clear is 4, end is 5, codes 3 bits wide
    // A clear code before every second pixel keeps the table from growing: codes stay 3 bits.
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    const auto emitCode = [&](int code) {
        // Codes are packed from the lowest bit up. Clear, white, black (4, 0, 1) give 4 + 0 + 64 =
        // 0x44 as the first byte, with one bit left over.
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    // Counts across line ends, because the code stream knows no lines: with an odd width the clear
    // codes shift from line to line.
    int n = 0;
    for (int y = 0; y < gray.height(); ++y) {
        for (int x = 0; x < gray.width(); ++x, ++n) {
            if (n % 2 == 0) {
                emitCode(4);
            }
            emitCode(gray.pixelColor(x, y).value() < 128 ? 1 : 0);
        }
    }
    emitCode(5);
    if (count > 0) {
        data.append(char(bits & 0xFF));
    }
    // Image data travels in blocks of at most 255 bytes, each led by its length; a block of length
    // 0 ends them.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append('\0');
    gif.append(';');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(gif);
}

void writeGrayTiff(const QString& path, int pages, QSize pixels, double dpi) {
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(tiff, nullptr);
    std::vector<uint8_t> line(std::size_t(pixels.width()));
    // TIFFWriteDirectory starts the next page with fresh tags, so every tag is set again for each
    // page.
    for (int p = 0; p < pages; ++p) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.width()));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(pixels.height()));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
        if (dpi > 0) {
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(dpi));
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(dpi));
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        }
        const QRect square(pixels.width() / 4, pixels.height() / 4, pixels.width() / 2, pixels.height() / 2);
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                line[std::size_t(x)] = square.contains(x, y) ? 0 : 255;
            }
            ASSERT_EQ(TIFFWriteScanline(tiff, line.data(), uint32_t(y), 0), 1);
        }
        ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
    }
    TIFFClose(tiff);
}

std::vector<QImage> readFaxPages(const QString& path) {
    std::vector<QImage> pages;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the check below then
    // leaves with no pages.
    EXPECT_NE(tiff, nullptr) << path.toStdString();
    if (!tiff) {
        return pages;
    }
    do {
        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        QImage page(int(width), int(height), QImage::Format_Mono);
        // libtiff hands over the bits as stored, so this table fits a min-is-white file, where a
        // set bit is black.
        page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        for (uint32_t y = 0; y < height; ++y) {
            EXPECT_EQ(TIFFReadScanline(tiff, page.scanLine(int(y)), y, 0), 1);
        }
        pages.push_back(page);
    } while (TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
    return pages;
}

double blackShare(const QImage& page, QRect area) {
    // An area wholly off the page yields 0, the same as blank paper, so callers must choose areas
    // that lie on the page.
    area &= page.rect();
    if (area.isEmpty()) {
        return 0;
    }
    qint64 black = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // The index is 0 or 1, so adding it up counts the black pixels.
            black += page.pixelIndex(x, y);
        }
    }
    return double(black) / double(qint64(area.width()) * area.height());
}

} // namespace doctest
