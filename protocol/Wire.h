#pragma once
// Bounds-checked little-endian byte reader and writer used by every message codec.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace protocol {

// Thrown for any frame or message that is truncated, oversized or otherwise malformed.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteWriter {
public:
    explicit ByteWriter(std::string& out)
        : m_out(out) {}

    void u8(std::uint8_t v) { m_out.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) { fixed(v, 2); }
    void u32(std::uint32_t v) { fixed(v, 4); }
    void i32(std::int32_t v) { fixed(static_cast<std::uint32_t>(v), 4); }
    void i64(std::int64_t v) { fixed(static_cast<std::uint64_t>(v), 8); }
    void f64(double v);
    void text(std::string_view s);

private:
    void fixed(std::uint64_t v, int bytes);
    std::string& m_out;
};

class ByteReader {
public:
    explicit ByteReader(std::string_view in)
        : m_in(in) {}

    std::uint8_t u8();
    std::uint16_t u16() { return static_cast<std::uint16_t>(fixed(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(fixed(4)); }
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(fixed(4))); }
    std::int64_t i64() { return static_cast<std::int64_t>(fixed(8)); }
    double f64();
    std::string_view text();
    // Skips n bytes, checking that they are there.
    void skip(std::size_t n);

    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_in.size() - m_pos; }
    bool atEnd() const { return m_pos == m_in.size(); }
    // Fails unless every byte was consumed: trailing garbage is a malformed message.
    void expectEnd() const;

private:
    std::uint64_t fixed(int bytes);
    void need(std::size_t n) const;
    std::string_view m_in;
    std::size_t m_pos = 0;
};

} // namespace protocol
