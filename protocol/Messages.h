#pragma once
// The messages between the remote-query client and the data server, and their framing.
// Layout and rules: docs/protocol.md.

#include "protocol/ResultSet.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol {

// 2: requests carry member tickets and answers hand them out; 3: the rows of a large open come in
// bounded parts (docs/protocol.md).
inline constexpr std::uint16_t kProtocolVersion = 3;
// What the current version brought, for the refusal of an older client.
inline constexpr std::string_view kProtocolVersionNews = "answers in parts";
inline constexpr std::string_view kServiceName = "KBMMW_QUERY";
inline constexpr std::string_view kServiceVersion = "kbmMW_1.0";
inline constexpr std::size_t kFrameHeaderSize = 4;
// Most tickets one request may carry.
inline constexpr std::uint32_t kMaxTickets = 16;
// Default largest payload either side accepts; the server uses a smaller one for requests.
inline constexpr std::uint32_t kDefaultMaxFrame = 256u * 1024u * 1024u;

enum class MessageType : std::uint8_t {
    Hello = 1,
    HelloAck = 2,
    Request = 3,
    Response = 4,
    RowsHeader = 5,
    RowChunk = 6
};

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

// Whether a request asks for this service at its version. The network front and the query service
// refuse any other request alike, as ErrorCode::BadService with otherServiceRefusal().
bool asksForOurService(const Request& request);
std::string otherServiceRefusal();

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

// An open's answer in parts: a header with the columns, row chunks, then a Response that ends it:
// the end of the rows (their count and the tickets), or an error that voids the rows sent.
std::string encodeRowsHeader(const ResultSet& rows); // the columns only
std::string encodeRowChunk(const ResultSet& rows);   // the rows only
std::string encodeRowsEnd(std::uint64_t rowCount, const std::vector<IssuedTicket>& tickets);

// Reads the payload length from a frame header; throws DecodeError when it exceeds maxFrame or is 0.
std::uint32_t decodeFrameLength(const std::array<char, kFrameHeaderSize>& header, std::uint32_t maxFrame);

// Payload decoders. Each checks the message type byte and every bound; throws DecodeError.
MessageType messageType(std::string_view payload);
Hello decodeHello(std::string_view payload);
HelloAck decodeHelloAck(std::string_view payload);
Request decodeRequest(std::string_view payload);
Response decodeResponse(std::string_view payload);

// Puts an answer together from its frames, whole or in parts. Transport-free: the caller reads the
// frames and feeds their payloads in order.
class ResponseAssembler {
public:
    // maxRowBytes: the most row bytes one answer may bring in all its parts.
    explicit ResponseAssembler(std::size_t maxRowBytes = kDefaultMaxFrame)
        : m_maxRowBytes(maxRowBytes) {}

    // The answer, once this frame has completed it; nothing while more parts are to come. Throws
    // DecodeError on a malformed frame or parts out of order; the rows of an answer that ends in an
    // error are dropped, and the error is the answer.
    std::optional<Response> take(std::string_view payload);

private:
    std::size_t m_maxRowBytes;
    std::optional<ResultSet> m_rows; // of an answer in parts
};

} // namespace protocol
