/*
 * Lets libtiff write into a QTemporaryFile through callbacks and moves the result into place at
 * the end. The constructor opens both, addPage() must then be called exactly totalPages times, and
 * commit() closes libtiff, syncs the file to disk and renames it. The failures checked along the
 * way go through cannotWrite(), which throws, so the code after each check can rely on it. Until
 * the rename succeeds the temporary file still removes itself.
 */
#include "document/FaxTiffWriter.h"

#include "document/DocumentProblem.h"
#include "document/FaxFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <tiffio.h>
#include <unistd.h>

namespace document {
namespace {

// libtiff reads and writes through these; the handle is the temporary file.
QIODevice* deviceOf(thandle_t handle) {
    return static_cast<QIODevice*>(handle);
}
tmsize_t readDevice(thandle_t handle, void* data, tmsize_t size) {
    return tmsize_t(deviceOf(handle)->read(static_cast<char*>(data), qint64(size)));
}
tmsize_t writeDevice(thandle_t handle, void* data, tmsize_t size) {
    return tmsize_t(deviceOf(handle)->write(static_cast<const char*>(data), qint64(size)));
}
// The base is the current position for SEEK_CUR, the size for SEEK_END and otherwise the start.
// With 100 bytes in the file, a seek to 108 first appends 8 zero bytes and then returns 108; a
// failed seek returns -1 in libtiff's offset type.
toff_t seekDevice(thandle_t handle, toff_t offset, int whence) {
    QIODevice* device = deviceOf(handle);
    const qint64 base = whence == SEEK_CUR ? device->pos() : whence == SEEK_END ? device->size() : 0;
    const qint64 to = base + qint64(offset);
    if (to > device->size()) {
        // libtiff may seek past the end before it writes; the gap is filled as a file would be.
        device->seek(device->size());
        device->write(QByteArray(to - device->size(), '\0'));
    }
    return device->seek(to) ? toff_t(to) : toff_t(-1);
}
int closeDevice(thandle_t) {
    return 0; // the temporary file is closed by its owner
}
toff_t sizeOfDevice(thandle_t handle) {
    return toff_t(deviceOf(handle)->size());
}
// Returning 0 tells libtiff that the file cannot be mapped into memory, so it reads through
// readDevice instead.
int mapNothing(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapNothing(thandle_t, void*, toff_t) {}

[[noreturn]] void cannotWrite(const QString& target, const std::string& why) {
    throw DocumentRefused(DocumentProblem::CannotWriteOutput, target.toStdString() + ": " + why);
}

} // namespace

void FaxTiffWriter::TiffClose::operator()(tiff* handle) const {
    TIFFClose(handle);
}

// The temporary file is made in the target's own folder because rename(2) cannot move a file to
// another file system. If libtiff does not start, the throw destroys m_file and the temporary file
// goes with it.
FaxTiffWriter::FaxTiffWriter(const QString& target, int totalPages)
    : m_target(target)
    , m_totalPages(totalPages)
    , m_file(std::make_unique<QTemporaryFile>(QFileInfo(target).absoluteFilePath() + QStringLiteral(".XXXXXX"))) {
    if (!m_file->open()) {
        cannotWrite(target, m_file->errorString().toStdString());
    }
    m_tiff.reset(TIFFClientOpen(QFile::encodeName(m_file->fileName()).constData(), "w", m_file.get(), &readDevice,
                                &writeDevice, &seekDevice, &closeDevice, &sizeOfDevice, &mapNothing, &unmapNothing));
    if (!m_tiff) {
        cannotWrite(target, "libtiff cannot start the file");
    }
}

// Defined here, where QTemporaryFile is a complete type. Members go in reverse order of
// declaration, so m_tiff is closed while the device it may still write to exists.
FaxTiffWriter::~FaxTiffWriter() = default;

void FaxTiffWriter::addPage(const QImage& page) {
    // The width matters for memory as well: libtiff takes 1728 / 8 = 216 bytes from every line,
    // whatever the image holds.
    if (page.format() != QImage::Format_Mono || page.width() != faxLineWidth || m_written == m_totalPages) {
        cannotWrite(m_target, "page " + std::to_string(m_written + 1) + " is not a fax page or one too many");
    }
    TIFF* t = m_tiff.get();
    const auto height = uint32_t(page.height());
    // The tags are set again for each page because libtiff starts every directory empty.
    // Format_Mono keeps its leftmost pixel in the highest bit and index 1 is black, which is what
    // FILLORDER_MSB2LSB and PHOTOMETRIC_MINISWHITE declare. The whole page is one strip. Page
    // numbers count from 0, so the first of three pages is tagged 0 of 3.
    const bool tagged = TIFFSetField(t, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE)) == 1 &&
                        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(faxLineWidth)) == 1 &&
                        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) == 1 &&
                        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(1)) == 1 &&
                        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1)) == 1 &&
                        TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4)) == 1 &&
                        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE)) == 1 &&
                        TIFFSetField(t, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB)) == 1 &&
                        TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) == 1 &&
                        TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) == 1 &&
                        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height) == 1 &&
                        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(faxDpiX)) == 1 &&
                        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(faxDpiY)) == 1 &&
                        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH)) == 1 &&
                        TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(m_written), uint16_t(m_totalPages)) == 1;
    if (!tagged) {
        cannotWrite(m_target, "libtiff refused a tag");
    }
    for (uint32_t y = 0; y < height; ++y) {
        // libtiff only reads the line; its interface is not const.
        if (TIFFWriteScanline(t, const_cast<uchar*>(page.constScanLine(int(y))), y, 0) != 1) {
            cannotWrite(m_target, "line " + std::to_string(y) + " of page " + std::to_string(m_written + 1));
        }
    }
    // Ends this page's directory; the page counts as written only after that.
    if (TIFFWriteDirectory(t) != 1) {
        cannotWrite(m_target, "page " + std::to_string(m_written + 1) + " does not end");
    }
    ++m_written;
}

void FaxTiffWriter::commit() {
    if (m_written != m_totalPages) {
        cannotWrite(m_target, std::to_string(m_written) + " of " + std::to_string(m_totalPages) + " pages written");
    }
    // The order matters: closing libtiff pushes its last bytes into m_file, flush() hands Qt's
    // buffer to the system, and fsync() puts it on disk before the rename makes it visible.
    // closeDevice leaves the file open, so its handle is still valid here.
    m_tiff.reset();
    if (!m_file->flush() || ::fsync(int(m_file->handle())) != 0) {
        cannotWrite(m_target, "the pages do not reach the disk");
    }
    // A temporary file is private to its owner; the fax is read by whoever reads the folder.
    m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);
    // rename(2) replaces an older file of that name in one step.
    if (std::rename(QFile::encodeName(m_file->fileName()).constData(), QFile::encodeName(m_target).constData()) != 0) {
        cannotWrite(m_target, "cannot rename the finished file into place");
    }
    // Switched off last, so that a throw above still leaves the temporary file to be deleted.
    m_file->setAutoRemove(false);
}

} // namespace document
