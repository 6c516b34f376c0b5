#pragma once
// Hand-made frames for feeding the server input that the real encoder would never produce, and the
// table of bad inputs that every server test runs.

#include "protocol/Messages.h"
#include "protocol/Wire.h"
#include "tests/support/FaxdbdClient.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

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
    w.u32(0); // no tickets
    w.u8(op);
    payload += body;
    return frameAround(payload);
}

inline std::string executeBody(const std::string& sql) {
    std::string body;
    protocol::ByteWriter(body).text(sql);
    return body;
}

struct BadInput {
    const char* name;
    bool helloFirst;
    std::string bytes;
    protocol::ErrorCode code;
};

// Inputs the server must answer with an error and then close; helloFirst: sent after a good hello.
inline std::vector<BadInput> badInputs(std::uint32_t maxRequest) {
    using protocol::ErrorCode;
    const std::string service(protocol::kServiceName);
    const std::string version(protocol::kServiceVersion);
    std::string oversized;
    protocol::ByteWriter(oversized).u32(maxRequest + 1);
    oversized += "xxxx";
    std::string hugeBatch;
    protocol::ByteWriter(hugeBatch).u32(0xFFFFFFFFu);
    return {
        {"Garbage", false, "GET / HTTP/1.1\r\nHost: faxdbd\r\n\r\n", ErrorCode::Protocol},
        {"EmptyFrame", false, std::string(4, '\0'), ErrorCode::Protocol},
        {"OversizedFrame", false, oversized, ErrorCode::Protocol},
        {"UnknownMessageType", false, frameAround("\x09xyz"), ErrorCode::Protocol},
        {"RequestBeforeHello", false, requestFrame(service, version, 2, executeBody("Select 1")), ErrorCode::Protocol},
        {"TruncatedHello", false, frameAround(std::string("\x01\x01", 2)), ErrorCode::Protocol},
        {"WrongProtocolVersion", false, helloFrame(protocol::kProtocolVersion + 1, "Main_K1"), ErrorCode::Protocol},
        {"HelloWithoutSession", false, helloFrame(protocol::kProtocolVersion, ""), ErrorCode::Protocol},
        {"SecondHello", true, helloFrame(protocol::kProtocolVersion, "Main_K1"), ErrorCode::Protocol},
        {"WrongService", true, requestFrame("OTHER_QUERY", version, 2, executeBody("Select 1")), ErrorCode::BadService},
        {"WrongServiceVersion", true, requestFrame(service, "kbmMW_2.0", 2, executeBody("Select 1")),
         ErrorCode::BadService},
        {"UnknownOperation", true, requestFrame(service, version, 9, executeBody("Select 1")), ErrorCode::Protocol},
        {"TruncatedRequest", true, requestFrame(service, version, 2, std::string("\xff\0\0\0abc", 7)),
         ErrorCode::Protocol},
        {"TrailingBytes", true, requestFrame(service, version, 2, executeBody("Select 1") + "zz"), ErrorCode::Protocol},
        {"BatchCountBeyondTheFrame", true, requestFrame(service, version, 3, hugeBatch), ErrorCode::Protocol},
    };
}

// The next frame is an error answer with this code, and the server closes the connection after it.
inline void expectErrorThenClose(FaxdbdClient& client, protocol::ErrorCode code) {
    const auto payload = client.readFrame();
    ASSERT_TRUE(payload.has_value()) << "closed without an answer";
    const auto error = errorOf(protocol::decodeResponse(*payload));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, code) << error->message;
    EXPECT_FALSE(error->message.empty());
    EXPECT_TRUE(client.waitForClose());
}

} // namespace testsupport
