#pragma once
// The messages between the remote-query client and the data server, and their framing.
// Layout and rules: docs/protocol.md.

#include "protocol/ResultSet.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol {

// 2: requests carry member tickets and answers hand them out (docs/protocol.md).
inline constexpr std::uint16_t kProtocolVersion = 2;
inline constexpr std::string_view kServiceName = "KBMMW_QUERY";
inline constexpr std::string_view kServiceVersion = "kbmMW_1.0";
inline constexpr std::size_t kFrameHeaderSize = 4;
// Most tickets one request may carry.
inline constexpr std::uint32_t kMaxTickets = 16;
// Default largest payload either side accepts; the server uses a smaller one for requests.
inline constexpr std::uint32_t kDefaultMaxFrame = 256u * 1024u * 1024u;

enum class MessageType : std::uint8_t { Hello = 1, HelloAck = 2, Request = 3, Response = 4 };

struct Hello {
    std::uint16_t version = kProtocolVersion;
    std::string session;
    friend bool operator==(const Hello&, const Hello&) = default;
};

struct HelloAck {
    std::uint16_t version = kProtocolVersion;
    std::string server;
    friend bool operator==(const HelloAck&, const HelloAck&) = default;
};

struct OpenRequest {
    std::string sql;
    std::uint32_t fetchLimit = 0; // 0: no limit
    std::string tableName;
    std::string keyFields;
    friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

struct ExecuteRequest {
    std::string sql;
    friend bool operator==(const ExecuteRequest&, const ExecuteRequest&) = default;
};

// Statements run in one transaction: all are applied or none.
struct BatchRequest {
    std::vector<std::string> statements;
    friend bool operator==(const BatchRequest&, const BatchRequest&) = default;
};

struct Request {
    using Body = std::variant<OpenRequest, ExecuteRequest, BatchRequest>;
    Request() = default;
    // A request of our service, for the statement(s) of the body.
    template <typename T>
    requires std::constructible_from<Body, T&&> Request(T&& b)
        : body(std::forward<T>(b)) {}
    Request(std::string serviceName, std::string version, Body b, std::vector<std::string> held = {})
        : service(std::move(serviceName))
        , serviceVersion(std::move(version))
        , body(std::move(b))
        , tickets(std::move(held)) {}

    std::string service{kServiceName};
    std::string serviceVersion{kServiceVersion};
    Body body;
    // The member tickets the client holds, opaque to it: the server's proof that it knew a
    // member's password.
    std::vector<std::string> tickets;
    // The peer's address, filled in by the receiving server; never sent.
    std::string peer;
    friend bool operator==(const Request&, const Request&) = default;
};

// A ticket the server hands out, with the time it stops being accepted (seconds since 1970, UTC),
// so a client can drop it when it is of no more use.
struct IssuedTicket {
    std::string ticket;
    std::int64_t expiresAt = 0;
    friend bool operator==(const IssuedTicket&, const IssuedTicket&) = default;
};

enum class ErrorCode : std::uint8_t {
    Protocol = 1,   // malformed or unexpected message; the server closes the connection
    BadService = 2, // unknown service name or version
    Refused = 3,    // the statement is not one the service runs
    Database = 4,   // the database failed the statement
    Busy = 5,       // the server is at its connection limit
    Internal = 6,
};

struct ErrorAnswer {
    ErrorCode code = ErrorCode::Internal;
    std::string message;
    friend bool operator==(const ErrorAnswer&, const ErrorAnswer&) = default;
};

// One count per statement executed (one for an execute, one per statement of a batch).
struct AffectedRows {
    std::vector<std::int64_t> counts;
    friend bool operator==(const AffectedRows&, const AffectedRows&) = default;
};

struct Response {
    using Body = std::variant<ResultSet, AffectedRows, ErrorAnswer>;
    Response() = default;
    template <typename T>
    requires std::constructible_from<Body, T&&> Response(T&& b) // an answer is its body, so the conversion is implicit
        : body(std::forward<T>(b)) {}

    Body body;
    // Tickets the answer proves the client may hold (the statement proved a member's password).
    std::vector<IssuedTicket> tickets;
};

// A whole frame: the four-byte payload length followed by the payload.
std::string encodeFrame(const Hello& m);
std::string encodeFrame(const HelloAck& m);
std::string encodeFrame(const Request& m);
std::string encodeFrame(const Response& m);

// Reads the payload length from a frame header; throws DecodeError when it exceeds maxFrame or is 0.
std::uint32_t decodeFrameLength(const std::array<char, kFrameHeaderSize>& header, std::uint32_t maxFrame);

// Payload decoders. Each checks the message type byte and every bound; throws DecodeError.
MessageType messageType(std::string_view payload);
Hello decodeHello(std::string_view payload);
HelloAck decodeHelloAck(std::string_view payload);
Request decodeRequest(std::string_view payload);
Response decodeResponse(std::string_view payload);

} // namespace protocol
