// The frame reader cuts any split of a byte stream into the same frames, refuses a bad length
// before it allocates for it, and grows its buffer only with the bytes that really arrive.

#include "protocol/FrameReader.h"
#include "protocol/Messages.h"
#include "protocol/Wire.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace protocol;

namespace {

std::string header(std::uint32_t length) {
    std::string out;
    ByteWriter(out).u32(length);
    return out;
}

// A Response frame whose payload is about `bytes` long: one text cell.
std::string answerOfSize(std::size_t bytes) {
    ResultSet rows({{"T", ColumnType::Text}});
    rows.appendText(std::string(bytes, 'x'));
    rows.endRow();
    return encodeFrame(Response{rows});
}

std::vector<std::string> drain(FrameReader& reader) {
    std::vector<std::string> frames;
    while (const auto frame = reader.next())
        frames.emplace_back(*frame);
    return frames;
}

// Three frames of different kinds, back to back, as a server pipelines them.
const std::string kStream = encodeFrame(HelloAck{kProtocolVersion, "faxdbd"}) +
                            encodeFrame(Response{AffectedRows{{1, 2}}}) +
                            encodeFrame(Response{ErrorAnswer{ErrorCode::Refused, "no"}});

std::vector<std::string> payloadsOf(std::string_view stream) {
    std::vector<std::string> payloads;
    while (!stream.empty()) {
        ByteReader r(stream);
        const std::uint32_t n = r.u32();
        payloads.emplace_back(stream.substr(kFrameHeaderSize, n));
        stream.remove_prefix(kFrameHeaderSize + n);
    }
    return payloads;
}

TEST(FrameReader, EverySplitOfTheStreamGivesTheSameFrames) {
    const std::vector<std::string> expected = payloadsOf(kStream);
    for (std::size_t cut = 0; cut <= kStream.size(); ++cut) {
        SCOPED_TRACE("split at byte " + std::to_string(cut));
        FrameReader reader;
        reader.feed(std::string_view(kStream).substr(0, cut));
        std::vector<std::string> frames = drain(reader);
        reader.feed(std::string_view(kStream).substr(cut));
        for (std::string& f : drain(reader))
            frames.push_back(std::move(f));
        EXPECT_EQ(frames, expected);
        EXPECT_FALSE(reader.midFrame());
    }
    // One byte at a time through the receive path, taking frames as soon as they are whole.
    FrameReader reader;
    std::vector<std::string> frames;
    for (const char byte : kStream) {
        const std::span<char> space = reader.writable();
        ASSERT_FALSE(space.empty());
        space[0] = byte;
        reader.commit(1);
        for (std::string& f : drain(reader))
            frames.push_back(std::move(f));
    }
    EXPECT_EQ(frames, expected);
}

TEST(FrameReader, ABadLengthIsRefusedBeforeAnythingIsAllocatedForIt) {
    constexpr std::uint32_t kLimit = 1024 * 1024;
    const struct {
        const char* what;
        std::uint32_t length;
    } cases[] = {
        {"empty frame", 0},
        {"one byte over the limit", kLimit + 1},
        {"the largest length there is", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReader reader(kLimit);
        reader.feed(header(c.length) + "\x04");
        EXPECT_THROW(reader.next(), DecodeError);
        EXPECT_THROW(reader.writable(), DecodeError);
        EXPECT_LE(reader.capacity(), FrameReader::kInitialCapacity);
    }
    // A frame of exactly the limit is fine.
    FrameReader reader(kLimit);
    reader.feed(header(kLimit));
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_TRUE(reader.midFrame());
}

TEST(FrameReader, TheBufferGrowsWithTheBytesThatArriveAndShrinksAfterALargeFrame) {
    // A header that claims 200 MiB costs no more than the first buffer, and says what it claims
    // (for a caller that budgets its memory) once it is in whole.
    FrameReader claims;
    const std::string claim = header(200u * 1024 * 1024);
    claims.feed(claim.substr(0, kFrameHeaderSize - 1));
    EXPECT_EQ(claims.frameSize(), 0u);
    claims.feed(claim.substr(kFrameHeaderSize - 1) + std::string(1000, 'x'));
    EXPECT_EQ(claims.frameSize(), kFrameHeaderSize + 200u * 1024 * 1024);
    EXPECT_FALSE(claims.next().has_value());
    EXPECT_EQ(claims.capacity(), FrameReader::kInitialCapacity);

    // A real 3 MiB answer arriving in 4 KiB reads: the buffer never holds more than twice what
    // came, nor more than the frame, and the frame comes out whole.
    const std::string large = answerOfSize(3u * 1024 * 1024);
    FrameReader reader;
    std::size_t fed = 0;
    while (fed < large.size()) {
        const std::span<char> space = reader.writable();
        const std::size_t n = std::min({space.size(), std::size_t{4096}, large.size() - fed});
        std::copy_n(large.data() + fed, n, space.data());
        reader.commit(n);
        fed += n;
        EXPECT_LE(reader.capacity(), std::max(2 * fed, FrameReader::kInitialCapacity));
        EXPECT_LE(reader.capacity(), std::max(large.size(), FrameReader::kInitialCapacity));
    }
    const auto frame = reader.next();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, std::string_view(large).substr(kFrameHeaderSize));

    // The small frames after it do not keep the large buffer.
    reader.feed(kStream);
    EXPECT_EQ(drain(reader), payloadsOf(kStream));
    EXPECT_EQ(reader.capacity(), FrameReader::kInitialCapacity);
}

TEST(FrameReader, RandomReadSizesOverManyFramesKeepEveryByte) {
    std::mt19937 rng(99);
    std::string stream;
    std::vector<std::string> expected;
    for (std::size_t size : {10u, 70000u, 3u, 300000u, 65536u, 1u, 131072u}) {
        const std::string frame = answerOfSize(size);
        stream += frame;
        expected.emplace_back(frame.substr(kFrameHeaderSize));
    }
    FrameReader reader;
    std::vector<std::string> frames;
    std::uniform_int_distribution<std::size_t> readSize(1, 100000);
    for (std::size_t fed = 0; fed < stream.size();) {
        const std::span<char> space = reader.writable();
        const std::size_t n = std::min({space.size(), readSize(rng), stream.size() - fed});
        std::copy_n(stream.data() + fed, n, space.data());
        reader.commit(n);
        fed += n;
        for (std::string& f : drain(reader))
            frames.push_back(std::move(f));
    }
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(reader.buffered(), 0u);
}

} // namespace
