#pragma once
// Hand-made frames for feeding the server input that the real encoder would never produce.

#include "protocol/Messages.h"
#include "protocol/Wire.h"

#include <string>

namespace testsupport {

inline std::string frameAround(const std::string& payload) {
    std::string out;
    protocol::ByteWriter(out).u32(static_cast<std::uint32_t>(payload.size()));
    return out + payload;
}

inline std::string helloFrame(std::uint16_t version, const std::string& session) {
    return protocol::encodeFrame(protocol::Hello{version, session});
}

// A request whose operation byte is op, followed by body bytes as given.
inline std::string requestFrame(const std::string& service, const std::string& version, std::uint8_t op,
                                const std::string& body) {
    std::string payload;
    protocol::ByteWriter w(payload);
    w.u8(static_cast<std::uint8_t>(protocol::MessageType::Request));
    w.text(service);
    w.text(version);
    w.u8(op);
    payload += body;
    return frameAround(payload);
}

inline std::string executeBody(const std::string& sql) {
    std::string body;
    protocol::ByteWriter(body).text(sql);
    return body;
}

} // namespace testsupport
