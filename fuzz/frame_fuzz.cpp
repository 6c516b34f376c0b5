// Frame decoder: a frame header against the request limit, then the payload through every message
// decoder. Malformed input must end in DecodeError, never in a crash, a hang or a huge allocation;
// what decodes must encode back to the same bytes.

#include "fuzz/FuzzTarget.h"
#include "protocol/Messages.h"
#include "protocol/Wire.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::uint32_t kMaxRequest = 1024 * 1024;

template <typename Message, typename Decode>
void roundTrip(std::string_view payload, Decode decode) {
    Message message;
    try {
        message = decode(payload);
    } catch (const protocol::DecodeError&) {
        return;
    }
    const std::string again = protocol::encodeFrame(message);
    if (std::string_view(again).substr(protocol::kFrameHeaderSize) != payload)
        throw std::logic_error("a decoded message encodes to other bytes");
}

void readEveryCell(const protocol::Response& response) {
    if (const auto* rows = std::get_if<protocol::ResultSet>(&response.body))
        for (std::size_t r = 0; r < rows->rowCount(); ++r)
            for (std::size_t c = 0; c < rows->columns().size(); ++c)
                (void)rows->value(r, c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() >= protocol::kFrameHeaderSize) {
        std::array<char, protocol::kFrameHeaderSize> header{};
        std::memcpy(header.data(), input.data(), header.size());
        try {
            (void)protocol::decodeFrameLength(header, kMaxRequest);
        } catch (const protocol::DecodeError&) {
        }
    }
    const std::string_view payload =
        input.size() > protocol::kFrameHeaderSize ? input.substr(protocol::kFrameHeaderSize) : input;
    roundTrip<protocol::Hello>(payload, protocol::decodeHello);
    roundTrip<protocol::Request>(payload, protocol::decodeRequest);
    try {
        readEveryCell(protocol::decodeResponse(payload));
    } catch (const protocol::DecodeError&) {
    }
    // The input as a sequence of frames of one answer, in parts or whole.
    try {
        protocol::ResponseAssembler answer;
        for (std::string_view rest = input; rest.size() >= protocol::kFrameHeaderSize;) {
            std::array<char, protocol::kFrameHeaderSize> header{};
            std::memcpy(header.data(), rest.data(), header.size());
            const std::uint32_t length = protocol::decodeFrameLength(header, kMaxRequest);
            rest.remove_prefix(protocol::kFrameHeaderSize);
            if (length > rest.size())
                break;
            if (const auto whole = answer.take(rest.substr(0, length)))
                readEveryCell(*whole);
            rest.remove_prefix(length);
        }
    } catch (const protocol::DecodeError&) {
    }
    return 0;
}
