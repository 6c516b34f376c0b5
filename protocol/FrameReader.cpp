/*
 * Buffers a byte stream and cuts length-prefixed frames from its front. Bytes enter through
 * writable() and commit(), or through feed(), which loops over both, and next() takes complete
 * frames out. The bytes not yet taken lie from m_begin up to m_end, and m_begin <= m_end <=
 * m_capacity holds between calls.
 */
#include "protocol/FrameReader.h"

#include "protocol/Wire.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace protocol {

FrameReader::FrameReader(std::uint32_t maxFrame)
    : m_maxFrame(maxFrame) {}

// Capacity and indices are zeroed along with the emptied pointer, so a later writable() on the
// source sees capacity 0 and allocates afresh.
FrameReader::FrameReader(FrameReader&& other) noexcept
    : m_maxFrame(other.m_maxFrame)
    , m_buffer(std::move(other.m_buffer))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_begin(std::exchange(other.m_begin, 0))
    , m_end(std::exchange(other.m_end, 0)) {}

FrameReader& FrameReader::operator=(FrameReader&& other) noexcept {
    m_maxFrame = other.m_maxFrame;
    m_buffer = std::move(other.m_buffer);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_begin = std::exchange(other.m_begin, 0);
    m_end = std::exchange(other.m_end, 0);
    return *this;
}

std::size_t FrameReader::frameSize() const {
    if (buffered() < kFrameHeaderSize)
        return 0;
    std::array<char, kFrameHeaderSize> header{};
    std::memcpy(header.data(), m_buffer.get() + m_begin, header.size());
    return kFrameHeaderSize + decodeFrameLength(header, m_maxFrame);
}

void FrameReader::reallocate(std::size_t capacity) {
    auto fresh = std::make_unique_for_overwrite<char[]>(capacity);
    if (buffered() > 0)
        std::memcpy(fresh.get(), m_buffer.get() + m_begin, buffered());
    m_end = buffered();
    m_begin = 0;
    m_buffer = std::move(fresh);
    m_capacity = capacity;
}

std::span<char> FrameReader::writable() {
    const std::size_t frame = frameSize();
    // Bytes that would complete the header or the frame at the front (at least one).
    const std::size_t wanted = std::max(frame, kFrameHeaderSize);
    const std::size_t missing = wanted > buffered() ? wanted - buffered() : 1;
    if (m_capacity == 0 || (m_capacity > kInitialCapacity && buffered() + missing <= kInitialCapacity)) {
        // The first read, or the large frame that made the buffer grow has been taken.
        reallocate(kInitialCapacity);
    } else if (m_capacity - m_end < missing && m_begin > 0) {
        // memmove, because the old and new ranges may overlap.
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, buffered());
        m_end = buffered();
        m_begin = 0;
    }
    if (m_end == m_capacity) {
        // Full of the frame at the front: double, but never past that frame's size.
        std::size_t grown = m_capacity * 2;
        // A frame of 100004 bytes fills the first 65536, then grows to min(131072, 100004) =
        // 100004. If the front frame is already complete, its size sets no cap and the buffer
        // simply doubles.
        if (frame > buffered())
            grown = std::min(grown, frame);
        reallocate(grown);
    }
    return {m_buffer.get() + m_end, m_capacity - m_end};
}

void FrameReader::commit(std::size_t n) {
    // Clamped to the free space, so too large an n cannot push m_end past the buffer.
    m_end += std::min(n, m_capacity - m_end);
}

void FrameReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::span<char> space = writable();
        const std::size_t n = std::min(space.size(), bytes.size());
        std::memcpy(space.data(), bytes.data(), n);
        commit(n);
        bytes.remove_prefix(n);
    }
}

std::optional<std::string_view> FrameReader::next() {
    const std::size_t frame = frameSize();
    if (frame == 0 || buffered() < frame)
        return std::nullopt;
    const std::string_view payload(m_buffer.get() + m_begin + kFrameHeaderSize, frame - kFrameHeaderSize);
    // Only the indices move; the bytes stay in place, so the returned view remains readable.
    // Rewinding a drained buffer to 0 spares a later memmove.
    m_begin += frame;
    if (m_begin == m_end)
        m_begin = m_end = 0;
    return payload;
}

void FrameReader::clear() {
    // Emptied first, so that reallocate() has nothing to copy.
    m_begin = m_end = 0;
    if (m_capacity > kInitialCapacity)
        reallocate(kInitialCapacity);
}

} // namespace protocol
