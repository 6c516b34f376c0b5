#pragma once
// Writes fax pages into one multi-page TIFF Class F file: 1728 wide, CCITT Group 4, 204 x 196
// dots per inch, "min is white", fill order MSB first, each page a page subfile numbered
// n of total. The file is built under a temporary name beside the target and renamed over it
// by commit(); a writer destroyed before commit() leaves nothing behind.

#include <QImage>
#include <QString>
#include <memory>

class QTemporaryFile;
struct tiff;

namespace document {

class FaxTiffWriter {
public:
    // Throws DocumentRefused (CannotWriteOutput) when the file cannot be started.
    FaxTiffWriter(const QString& target, int totalPages);
    ~FaxTiffWriter();
    FaxTiffWriter(const FaxTiffWriter&) = delete;
    FaxTiffWriter& operator=(const FaxTiffWriter&) = delete;

    // A page from faxBlackAndWhite / renderFaxPage. Throws DocumentRefused (CannotWriteOutput).
    void addPage(const QImage& page);
    // Needs all totalPages pages. Throws DocumentRefused (CannotWriteOutput).
    void commit();

private:
    struct TiffClose {
        void operator()(tiff* handle) const;
    };

    QString m_target;
    int m_totalPages;
    int m_written = 0;
    std::unique_ptr<QTemporaryFile> m_file;
    std::unique_ptr<tiff, TiffClose> m_tiff;
};

} // namespace document
