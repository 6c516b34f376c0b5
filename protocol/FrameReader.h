#pragma once
// Cuts a byte stream into frames without knowing where the bytes come from: a blocking client
// receives straight into writable(), an event loop feeds what each read brought. The buffer starts
// at 64 KiB and doubles only while a frame's bytes keep arriving, up to that frame's size, so a
// header that merely declares a large length costs nothing; a length beyond the limit is refused
// before anything is allocated for it. After a large frame is taken the buffer shrinks back.

#include "protocol/Messages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace protocol {

class FrameReader {
public:
    static constexpr std::size_t kInitialCapacity = 64 * 1024;

    explicit FrameReader(std::uint32_t maxFrame = kDefaultMaxFrame);
    // A reader moved from is empty, as if new.
    FrameReader(FrameReader&& other) noexcept;
    FrameReader& operator=(FrameReader&& other) noexcept;

    // Free space at the end of the buffer for the next bytes, never empty; call commit() with the
    // number written. Invalidates the view the last next() returned.
    std::span<char> writable();
    void commit(std::size_t n);
    // Copies bytes in, growing as needed: for callers that read into buffers of their own.
    void feed(std::string_view bytes);

    // The payload of the next complete frame, or nothing while it is still incomplete. Valid until
    // the next call of writable(), feed() or next(). Throws DecodeError for a length of 0 or one
    // beyond the limit: the stream cannot be cut into frames after that.
    std::optional<std::string_view> next();

    // Header and payload of the frame at the front once its header is in, else 0: what a caller
    // that budgets its buffers must know before the buffer grows for that frame. Throws DecodeError
    // as next() does.
    std::size_t frameSize() const;

    // Bytes received and not yet taken as a frame.
    std::size_t buffered() const { return m_end - m_begin; }
    // Whether part of a frame has arrived: a close now cuts a frame off.
    bool midFrame() const { return buffered() > 0; }
    std::size_t capacity() const { return m_capacity; }
    // Forgets every byte received and not yet taken.
    void clear();

private:
    void reallocate(std::size_t capacity);

    std::uint32_t m_maxFrame;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0; // first byte not yet taken
    std::size_t m_end = 0;   // one past the last byte received
};

} // namespace protocol
