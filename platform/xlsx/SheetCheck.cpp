/*
 * Reads a closed workbook back to see whether its first sheet is whole. findSheet() walks the zip
 * directory to the sheet's data, inflateInto() unpacks it block by block, and SheetScan counts the
 * row tags and keeps the end of the text. The zip is held in memory whole, the inflated sheet is
 * not. Damage is reported through incomplete() as a full disk; returning without an exception is
 * the good result.
 */
#include "platform/xlsx/SheetCheck.h"

#include "platform/xlsx/WriteError.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace xlsx {

namespace {

constexpr std::string_view kSheetPart = "xl/worksheets/sheet1.xml";
// The trailing space keeps longer tag names that begin the same way, such as <rowBreaks, out of
// the count.
constexpr std::string_view kRowTag = "<row ";
constexpr std::string_view kSheetEnd = "</worksheet>";

[[noreturn]] void incomplete(const std::string& why) {
    throw WriteError(WriteFailure::DiskFull,
                     "the written workbook is incomplete (" + why + "); the temporary storage probably ran out");
}

// Reads a little-endian number: the bytes 50 4b 01 02 give 0x02014b50. Offsets come from the file
// itself, so one that points past the end is reported here instead of being read.
std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
    if (at + static_cast<std::size_t>(size) > bytes.size())
        incomplete("truncated zip structure");
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

struct Entry {
    std::size_t dataStart = 0;
    std::size_t compressedSize = 0;
    std::uint32_t method = 0;
};

Entry findSheet(const std::string& zip) {
    // The end-of-central-directory record is within the last 64 KiB + 22 bytes.
    const std::size_t from = zip.size() > 65557 ? zip.size() - 65557 : 0;
    const std::size_t end = zip.rfind(std::string_view("PK\x05\x06", 4));
    if (end == std::string::npos || end < from)
        incomplete("no zip directory");
    const std::uint32_t entries = le(zip, end + 10, 2);
    std::size_t at = le(zip, end + 16, 4);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (le(zip, at, 4) != 0x02014b50)
            incomplete("damaged zip directory");
        const std::size_t nameLength = le(zip, at + 28, 2);
        const std::size_t extraLength = le(zip, at + 30, 2);
        const std::size_t commentLength = le(zip, at + 32, 2);
        if (at + 46 + nameLength > zip.size())
            incomplete("damaged zip directory");
        if (std::string_view(zip).substr(at + 46, nameLength) == kSheetPart) {
            const std::size_t local = le(zip, at + 42, 4);
            if (le(zip, local, 4) != 0x04034b50)
                incomplete("damaged zip entry");
            Entry e;
            e.method = le(zip, at + 10, 2);
            // The size comes from the directory because a local header may leave it at zero when
            // the data was streamed. The lengths below come from the local header, whose extra
            // field can differ from the directory's: a header at 1000 with a 24-byte name and no
            // extra field puts the data at 1054.
            e.compressedSize = le(zip, at + 20, 4);
            e.dataStart = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
            if (e.dataStart + e.compressedSize > zip.size())
                incomplete("truncated sheet");
            return e;
        }
        at += 46 + nameLength + extraLength + commentLength;
    }
    incomplete("no sheet in the workbook");
}

// Counts row tags in a stream of chunks and keeps its last bytes.
class SheetScan {
public:
    void feed(std::string_view chunk) {
        // The carry is shorter than a tag, so a tag found here ends in this chunk: none is counted twice.
        std::string text = m_carry;
        text.append(chunk);
        for (std::size_t pos = text.find(kRowTag); pos != std::string::npos; pos = text.find(kRowTag, pos + 1))
            ++m_rows;
        // Keeps 4 characters, one fewer than the tag has. If a chunk ends in "<ro" and the next
        // begins with "w ", the tag is found once, in the second.
        m_carry = text.substr(text.size() - std::min(text.size(), kRowTag.size() - 1));
        m_tail.append(chunk);
        if (m_tail.size() > 64)
            m_tail.erase(0, m_tail.size() - 64);
    }
    std::size_t rows() const { return m_rows; }
    bool endsWell() const {
        std::string_view tail = m_tail;
        while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
            tail.remove_suffix(1);
        return tail.ends_with(kSheetEnd);
    }

private:
    std::string m_carry;
    std::string m_tail;
    std::size_t m_rows = 0;
};

void inflateInto(const std::string& zip, const Entry& e, SheetScan& scan) {
    const std::string_view data(zip.data() + e.dataStart, e.compressedSize);
    if (e.method == 0) {
        scan.feed(data);
        return;
    }
    if (e.method != 8)
        incomplete("unexpected compression");
    z_stream z{};
    // Negative window bits select raw deflate, since zip entries carry no zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw WriteError(WriteFailure::Other, "cannot start reading the workbook back");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::array<char, 1 << 16> out;
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        // Fed before the status is looked at, because the last block arrives together with
        // Z_STREAM_END.
        scan.feed(std::string_view(out.data(), out.size() - z.avail_out));
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    // Released before the test below, which may throw. Input that stops early leaves the loop with
    // Z_BUF_ERROR, so only Z_STREAM_END counts as whole.
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        incomplete("damaged sheet data");
}

} // namespace

void checkSheetComplete(const std::filesystem::path& workbook, std::size_t rows) {
    std::ifstream in(workbook, std::ios::binary);
    if (!in)
        throw WriteError(WriteFailure::Other, "cannot read back " + workbook.string());
    const std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SheetScan scan;
    inflateInto(zip, findSheet(zip), scan);
    // The row count alone is not enough: a sheet cut off after its last row tag has the right
    // number of rows but no closing tag.
    if (!scan.endsWell())
        incomplete("the sheet stops short");
    if (scan.rows() != rows)
        incomplete("the sheet holds " + std::to_string(scan.rows()) + " rows of " + std::to_string(rows));
}

} // namespace xlsx
