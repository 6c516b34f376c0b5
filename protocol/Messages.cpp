/*
 * Turns the protocol's messages into frames and payloads back into messages. Encoders hand frame()
 * a lambda that writes the body; frame() adds the type byte and the length. Decoders start with
 * bodyOf(), read the fields in the order the encoder wrote them and call expectEnd() after the
 * last, so both sides of a message must change together. ResponseAssembler sits on top of the
 * decoders and joins an answer sent in parts.
 */
#include "protocol/Messages.h"

#include "protocol/Wire.h"

#include <utility>

namespace protocol {

namespace {

// The byte after the ticket list that says which body follows. RowsEnd has no alternative of its
// own in Response::Body: encodeRowsEnd() writes it, and it is accepted only while
// ResponseAssembler has rows open.
enum class ResponseKind : std::uint8_t { Rows = 1, Affected = 2, Error = 3, RowsEnd = 4 };

// Shared by whole answers and by encodeRowsEnd(), because decodeResponse() reads the tickets
// before it knows the kind of answer. The decoder refuses a list longer than kMaxTickets.
void writeTickets(ByteWriter& w, const std::vector<IssuedTicket>& tickets) {
    w.u32(static_cast<std::uint32_t>(tickets.size()));
    for (const IssuedTicket& t : tickets) {
        w.text(t.ticket);
        w.i64(t.expiresAt);
    }
}

// Writes the type byte and body, then puts the length in front.
template <typename BodyWriter>
std::string frame(MessageType type, BodyWriter&& writeBody) {
    // Room for the length is reserved first, so the body is written directly behind it and the
    // length is filled in afterwards without moving the payload.
    std::string out(kFrameHeaderSize, '\0');
    ByteWriter w(out);
    w.u8(static_cast<std::uint8_t>(type));
    writeBody(w);
    const std::size_t payload = out.size() - kFrameHeaderSize;
    if (payload > UINT32_MAX)
        throw std::length_error("message too large for one frame");
    // Lowest byte first: a payload of 300 bytes (0x012C) gives the header 2C 01 00 00.
    for (std::size_t i = 0; i < kFrameHeaderSize; ++i)
        out[i] = static_cast<char>((payload >> (8 * i)) & 0xFF);
    return out;
}

ByteReader bodyOf(std::string_view payload, MessageType expected) {
    if (messageType(payload) != expected)
        throw DecodeError("unexpected message type");
    ByteReader in(payload);
    // The type byte was checked above; the reader now stands at the first field.
    in.skip(1);
    return in;
}

} // namespace

std::string encodeFrame(const Hello& m) {
    return frame(MessageType::Hello, [&](ByteWriter& w) {
        w.u16(m.version);
        w.text(m.session);
    });
}

std::string encodeFrame(const HelloAck& m) {
    return frame(MessageType::HelloAck, [&](ByteWriter& w) {
        w.u16(m.version);
        w.text(m.server);
    });
}

// Both strings must match exactly; there is no range of accepted versions.
bool asksForOurService(const Request& request) {
    return request.service == kServiceName && request.serviceVersion == kServiceVersion;
}

std::string otherServiceRefusal() {
    return std::string("unknown service; this server runs ")
        .append(kServiceName)
        .append(" version ")
        .append(kServiceVersion);
}

std::string encodeFrame(const Request& m) {
    return frame(MessageType::Request, [&](ByteWriter& w) {
        w.text(m.service);
        w.text(m.serviceVersion);
        w.u32(static_cast<std::uint32_t>(m.tickets.size()));
        for (const std::string& t : m.tickets)
            w.text(t);
        // The operation bytes 1, 2 and 3 are matched by the same literals in decodeRequest().
        if (const auto* open = std::get_if<OpenRequest>(&m.body)) {
            w.u8(1);
            w.text(open->sql);
            w.u32(open->fetchLimit);
            w.text(open->tableName);
            w.text(open->keyFields);
        } else if (const auto* exec = std::get_if<ExecuteRequest>(&m.body)) {
            w.u8(2);
            w.text(exec->sql);
        } else {
            // An alternative added to Request::Body without a branch of its own would end up here
            // and make std::get throw.
            const auto& batch = std::get<BatchRequest>(m.body);
            w.u8(3);
            w.u32(static_cast<std::uint32_t>(batch.statements.size()));
            for (const std::string& s : batch.statements)
                w.text(s);
        }
    });
}

std::string encodeFrame(const Response& m) {
    return frame(MessageType::Response, [&](ByteWriter& w) {
        writeTickets(w, m.tickets);
        if (const auto* rows = std::get_if<ResultSet>(&m.body)) {
            w.u8(static_cast<std::uint8_t>(ResponseKind::Rows));
            rows->encode(w);
        } else if (const auto* affected = std::get_if<AffectedRows>(&m.body)) {
            w.u8(static_cast<std::uint8_t>(ResponseKind::Affected));
            w.u32(static_cast<std::uint32_t>(affected->counts.size()));
            for (std::int64_t c : affected->counts)
                w.i64(c);
        } else {
            const auto& error = std::get<ErrorAnswer>(m.body);
            w.u8(static_cast<std::uint8_t>(ResponseKind::Error));
            w.u8(static_cast<std::uint8_t>(error.code));
            w.text(error.message);
        }
    });
}

std::string encodeRowsHeader(const ResultSet& rows) {
    return frame(MessageType::RowsHeader, [&](ByteWriter& w) { rows.encodeColumns(w); });
}

std::string encodeRowChunk(const ResultSet& rows) {
    return frame(MessageType::RowChunk, [&](ByteWriter& w) { rows.encodeRows(w); });
}

// Sent as a Response, the same type as an error answer, so either one closes the sequence of
// parts. rowCount is the total over all chunks; ResponseAssembler compares it with the rows it has
// collected.
std::string encodeRowsEnd(std::uint64_t rowCount, const std::vector<IssuedTicket>& tickets) {
    return frame(MessageType::Response, [&](ByteWriter& w) {
        writeTickets(w, tickets);
        w.u8(static_cast<std::uint8_t>(ResponseKind::RowsEnd));
        w.i64(static_cast<std::int64_t>(rowCount));
    });
}

std::uint32_t decodeFrameLength(const std::array<char, kFrameHeaderSize>& header, std::uint32_t maxFrame) {
    std::uint32_t n = 0;
    // The cast through unsigned char matters where char is signed: a byte of 0xFF would otherwise
    // widen to 0xFFFFFFFF and overwrite the higher bytes.
    for (std::size_t i = 0; i < kFrameHeaderSize; ++i)
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
    if (n == 0)
        throw DecodeError("empty frame");
    // A length equal to maxFrame is still accepted. FrameReader calls this before it grows its
    // buffer, so an oversized length never reaches an allocation.
    if (n > maxFrame)
        throw DecodeError("frame larger than the limit");
    return n;
}

MessageType messageType(std::string_view payload) {
    if (payload.empty())
        throw DecodeError("empty message");
    const auto t = static_cast<std::uint8_t>(payload[0]);
    // The range test relies on Hello and RowChunk being the lowest and highest values with no gaps
    // between; a type added after RowChunk has to move the upper bound.
    if (t < static_cast<std::uint8_t>(MessageType::Hello) || t > static_cast<std::uint8_t>(MessageType::RowChunk))
        throw DecodeError("unknown message type");
    return static_cast<MessageType>(t);
}

Hello decodeHello(std::string_view payload) {
    ByteReader in = bodyOf(payload, MessageType::Hello);
    Hello m;
    m.version = in.u16();
    m.session = std::string(in.text());
    in.expectEnd();
    return m;
}

HelloAck decodeHelloAck(std::string_view payload) {
    ByteReader in = bodyOf(payload, MessageType::HelloAck);
    HelloAck m;
    m.version = in.u16();
    m.server = std::string(in.text());
    in.expectEnd();
    return m;
}

Request decodeRequest(std::string_view payload) {
    ByteReader in = bodyOf(payload, MessageType::Request);
    Request m;
    m.service = std::string(in.text());
    m.serviceVersion = std::string(in.text());
    const std::uint32_t tickets = in.u32();
    // Checked before the reserve, so the count a peer claims cannot set the size of the
    // allocation.
    if (tickets > kMaxTickets)
        throw DecodeError("more tickets than a request may carry");
    m.tickets.reserve(tickets);
    for (std::uint32_t i = 0; i < tickets; ++i)
        m.tickets.emplace_back(in.text());
    switch (in.u8()) {
    case 1: {
        OpenRequest open;
        open.sql = std::string(in.text());
        open.fetchLimit = in.u32();
        open.tableName = std::string(in.text());
        open.keyFields = std::string(in.text());
        m.body = std::move(open);
        break;
    }
    case 2:
        m.body = ExecuteRequest{std::string(in.text())};
        break;
    case 3: {
        const std::uint32_t n = in.u32();
        // Counts at least four bytes for each statement, which keeps the reserve in proportion to
        // the bytes received: with 40 bytes left, n may be at most 10.
        if (n > in.remaining() / 4)
            throw DecodeError("statement count larger than the message");
        BatchRequest batch;
        batch.statements.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i)
            batch.statements.emplace_back(in.text());
        m.body = std::move(batch);
        break;
    }
    default:
        throw DecodeError("unknown operation");
    }
    in.expectEnd();
    return m;
}

namespace {

// A Response payload; an end of rows comes back as rowsEnd, with the body left empty.
Response decodeResponse(std::string_view payload, std::optional<std::uint64_t>* rowsEnd) {
    // The tickets come first for every kind of answer. rowsEnd is null when the caller has no rows
    // open.
    ByteReader in = bodyOf(payload, MessageType::Response);
    Response m;
    const std::uint32_t tickets = in.u32();
    if (tickets > kMaxTickets)
        throw DecodeError("more tickets than an answer may carry");
    for (std::uint32_t i = 0; i < tickets; ++i) {
        IssuedTicket t;
        t.ticket = std::string(in.text());
        t.expiresAt = in.i64();
        m.tickets.push_back(std::move(t));
    }
    // An unlisted byte is still a valid value of the enum, whose underlying type is fixed, and
    // falls through to the default case.
    switch (static_cast<ResponseKind>(in.u8())) {
    case ResponseKind::Rows:
        m.body = ResultSet::decode(in);
        break;
    case ResponseKind::Affected: {
        const std::uint32_t n = in.u32();
        // Each count takes eight bytes, so 24 bytes left allow at most three.
        if (n > in.remaining() / 8)
            throw DecodeError("count list larger than the message");
        AffectedRows affected;
        affected.counts.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i)
            affected.counts.push_back(in.i64());
        m.body = std::move(affected);
        break;
    }
    case ResponseKind::Error: {
        ErrorAnswer error;
        const std::uint8_t code = in.u8();
        // Tested before the cast so that only listed codes reach ErrorAnswer; this relies on
        // Protocol and Internal staying the first and last of an unbroken run.
        if (code < static_cast<std::uint8_t>(ErrorCode::Protocol) ||
            code > static_cast<std::uint8_t>(ErrorCode::Internal))
            throw DecodeError("unknown error code");
        error.code = static_cast<ErrorCode>(code);
        error.message = std::string(in.text());
        m.body = std::move(error);
        break;
    }
    case ResponseKind::RowsEnd:
        if (!rowsEnd)
            throw DecodeError("the end of rows that never began");
        *rowsEnd = static_cast<std::uint64_t>(in.i64());
        break;
    default:
        throw DecodeError("unknown answer kind");
    }
    in.expectEnd();
    return m;
}

} // namespace

// Passing null makes an end of rows an error here: a caller of this overload handles whole answers
// only.
Response decodeResponse(std::string_view payload) {
    return decodeResponse(payload, nullptr);
}

// m_rows is the whole state: set from a RowsHeader until the Response that ends the answer. Parts
// return nothing; a Response that arrives with no header before it is returned as it stands.
std::optional<Response> ResponseAssembler::take(std::string_view payload) {
    switch (messageType(payload)) {
    case MessageType::RowsHeader: {
        if (m_rows)
            throw DecodeError("a second header in one answer");
        ByteReader in = bodyOf(payload, MessageType::RowsHeader);
        m_rows = ResultSet::decodeColumns(in);
        in.expectEnd();
        return std::nullopt;
    }
    case MessageType::RowChunk: {
        if (!m_rows)
            throw DecodeError("rows before their header");
        ByteReader in = bodyOf(payload, MessageType::RowChunk);
        // The limit covers the rows already held plus this chunk, so it bounds the answer as a
        // whole and not each frame.
        m_rows->appendRows(in, m_maxRowBytes);
        in.expectEnd();
        return std::nullopt;
    }
    case MessageType::Response:
        break;
    default:
        throw DecodeError("unexpected message where an answer belongs");
    }
    std::optional<std::uint64_t> rowsEnd;
    Response answer = decodeResponse(payload, m_rows ? &rowsEnd : nullptr);
    // Takes the rows out before the checks below, so whether those return or throw, the assembler
    // is ready for the next answer.
    std::optional<ResultSet> rows = std::exchange(m_rows, std::nullopt);
    if (!rows)
        return answer;
    if (std::holds_alternative<ErrorAnswer>(answer.body))
        return answer; // the rows sent before are void
    // Once a header has come, a whole Rows or Affected body is refused; only an end of rows or an
    // error may follow the chunks.
    if (!rowsEnd)
        throw DecodeError("an answer in parts that does not end with its rows");
    // Chunks of 500 and 200 rows must end with a count of 700; any other number means that rows
    // were lost or added.
    if (*rowsEnd != rows->rowCount())
        throw DecodeError("the answer's parts do not hold the rows it counts");
    rows->shrinkToFit(); // appending grew the buffers ahead of the rows
    answer.body = std::move(*rows);
    return answer;
}

} // namespace protocol
