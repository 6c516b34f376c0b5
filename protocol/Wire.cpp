/*
 * Turns numbers and strings into little-endian bytes and back; a string travels as a 32-bit length
 * followed by its bytes. The reader calls need before it takes anything, so short input throws
 * DecodeError instead of reading past the end.
 */
#include "protocol/Wire.h"

#include <bit>
#include <cstring>

namespace protocol {

void ByteWriter::fixed(std::uint64_t v, int bytes) {
    // Lowest byte first: 0x0102 with bytes = 2 appends 02, then 01.
    for (int i = 0; i < bytes; ++i)
        m_out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void ByteWriter::f64(double v) {
    fixed(std::bit_cast<std::uint64_t>(v), 8);
}

void ByteWriter::text(std::string_view s) {
    if (s.size() > UINT32_MAX)
        throw std::length_error("text too long for the wire");
    u32(static_cast<std::uint32_t>(s.size()));
    m_out.append(s);
}

void ByteReader::need(std::size_t n) const {
    // Comparing with remaining() avoids the sum m_pos + n, which could wrap around.
    if (n > remaining())
        throw DecodeError("message truncated");
}

std::uint64_t ByteReader::fixed(int bytes) {
    need(static_cast<std::size_t>(bytes));
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_in[m_pos + i])) << (8 * i);
    m_pos += static_cast<std::size_t>(bytes);
    return v;
}

std::uint8_t ByteReader::u8() {
    return static_cast<std::uint8_t>(fixed(1));
}

double ByteReader::f64() {
    return std::bit_cast<double>(fixed(8));
}

std::string_view ByteReader::text() {
    const std::uint32_t n = u32();
    need(n);
    // The view points into the reader's input, so that buffer must outlive it.
    std::string_view s = m_in.substr(m_pos, n);
    m_pos += n;
    return s;
}

void ByteReader::skip(std::size_t n) {
    need(n);
    m_pos += n;
}

void ByteReader::expectEnd() const {
    if (!atEnd())
        throw DecodeError("unexpected bytes after the end of the message");
}

} // namespace protocol
