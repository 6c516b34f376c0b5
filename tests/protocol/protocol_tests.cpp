/*
 * Encodes messages into frames, strips the frame header and decodes the payload again, expecting
 * an equal message back. The same decoders are then given payloads that are cut short, extended,
 * wrongly tagged or random, and these have to end in an exception rather than a crash. Bytes
 * travel one way throughout: encodeFrame, payloadOf, then the decoder of that message type. The
 * result set with every column type is built once in sampleRows and used both for the cell checks
 * and for the truncation test.
 */
#include "protocol/Messages.h"
#include "protocol/Wire.h"

#include <gtest/gtest.h>
#include <random>

using namespace protocol;

namespace {

// The result is a view into the frame's own characters, so it lives no longer than the frame.
// Passing a temporary encodeFrame result is fine when the decoder runs in the same full
// expression; a payload kept for later needs a named frame or a copy.
std::string_view payloadOf(const std::string& frame) {
    return std::string_view(frame).substr(kFrameHeaderSize);
}

ResultSet sampleRows() {
    ResultSet rs({{"G_COUNT", ColumnType::Integer},
                  {"G_PAY", ColumnType::Float},
                  {"G_ID", ColumnType::Text},
                  {"SF_DATE", ColumnType::Date},
                  {"SF_TIME", ColumnType::Time}});
    // Cells are appended in column order, one per column, before endRow closes the row.
    rs.appendInteger(7);
    rs.appendFloat(1234.5);
    rs.appendText("member01 '전송'");
    rs.appendDate({2008, 1, 25});
    // Milliseconds since midnight: 14 h 30 min 5 s is 50400 + 1800 + 5 = 52205 seconds, hence
    // 52205000.
    rs.appendTime({(14 * 3600 + 30 * 60 + 5) * 1000});
    rs.endRow();
    // The bound has to equal the number of columns above, so that the second row is complete and
    // entirely NULL.
    for (int i = 0; i < 5; ++i)
        rs.appendNull();
    rs.endRow();
    return rs;
}

} // namespace

TEST(Protocol, HelloAndRequestsRoundTrip) {
    const Hello hello{kProtocolVersion, "Main_K1"};
    EXPECT_EQ(decodeHello(payloadOf(encodeFrame(hello))), hello);

    // The odd contents are deliberate: doubled quotes and line breaks in the SQL, an empty
    // statement between two others, an empty ticket, and a ticket holding a zero byte and 0xff.
    // That ticket gives its length, 3, because a plain literal would end at the zero byte.
    const std::vector<Request> requests = {
        {std::string(kServiceName), std::string(kServiceVersion),
         OpenRequest{"Select * From SYSDB\n", 1, "SYSDB", "M_MM_ID"}},
        {std::string(kServiceName), std::string(kServiceVersion), ExecuteRequest{"Update X Set A = 'it''s'\n"}},
        {std::string(kServiceName), std::string(kServiceVersion), BatchRequest{{"a\n", "", "b\n"}}},
        {std::string(kServiceName), std::string(kServiceVersion), ExecuteRequest{"x"}, {std::string("t\0\xff", 3), ""}},
    };
    for (const Request& r : requests)
        EXPECT_EQ(decodeRequest(payloadOf(encodeFrame(r))), r);
}

TEST(Protocol, TicketsRideOnRequestsAndAnswers) {
    Response answer{AffectedRows{{1}}};
    // A 300-byte ticket does not fit a one-byte length, and -1 shows that the number beside it
    // keeps its sign.
    answer.tickets = {{"ticket-a", 1798761600}, {std::string(300, '\x01'), -1}};
    EXPECT_EQ(decodeResponse(payloadOf(encodeFrame(answer))).tickets, answer.tickets);

    Request many{std::string(kServiceName), std::string(kServiceVersion), ExecuteRequest{"x"}};
    // Exactly kMaxTickets is still accepted; the one pushed below takes it over the limit.
    many.tickets.assign(kMaxTickets, "t");
    EXPECT_EQ(decodeRequest(payloadOf(encodeFrame(many))).tickets.size(), kMaxTickets);
    many.tickets.push_back("one too many");
    EXPECT_THROW(decodeRequest(payloadOf(encodeFrame(many))), DecodeError);

    // The peer address is the receiving server's note, never on the wire.
    Request noted = many;
    // The copy still carries one ticket too many and would be refused for that before its peer
    // could be compared.
    noted.tickets.clear();
    noted.peer = "127.0.0.1";
    EXPECT_EQ(decodeRequest(payloadOf(encodeFrame(noted))).peer, "");
}

TEST(Protocol, ResultSetKeepsTypesNullsAndText) {
    const Response answer{sampleRows()};
    const Response back = decodeResponse(payloadOf(encodeFrame(answer)));
    const auto& rs = std::get<ResultSet>(back.body);
    // The cell reads below index rows 0 and 1, so a wrong row count has to end the test here.
    ASSERT_EQ(rs.rowCount(), 2u);
    EXPECT_EQ(rs.columns(), sampleRows().columns());
    EXPECT_EQ(std::get<std::int64_t>(rs.value(0, 0)), 7);
    EXPECT_EQ(std::get<double>(rs.value(0, 1)), 1234.5);
    EXPECT_EQ(std::get<std::string_view>(rs.value(0, 2)), "member01 '전송'");
    EXPECT_EQ(std::get<Date>(rs.value(0, 3)), (Date{2008, 1, 25}));
    EXPECT_EQ(std::get<TimeOfDay>(rs.value(0, 4)).msecs, 52205000u);
    for (std::size_t c = 0; c < 5; ++c)
        EXPECT_TRUE(std::holds_alternative<std::monostate>(rs.value(1, c)));
    // Column lookup ignores case: g_pay finds G_PAY at index 1. An unknown name gives an empty
    // optional, not an exception.
    EXPECT_EQ(rs.columnIndex("g_pay"), 1u);
    EXPECT_FALSE(rs.columnIndex("nope").has_value());
}

TEST(Protocol, AffectedRowsAndErrorsRoundTrip) {
    const auto affected = decodeResponse(payloadOf(encodeFrame(Response{AffectedRows{{1, 0, 42}}})));
    EXPECT_EQ(std::get<AffectedRows>(affected.body).counts, (std::vector<std::int64_t>{1, 0, 42}));
    const auto error = decodeResponse(payloadOf(encodeFrame(Response{ErrorAnswer{ErrorCode::Refused, "no"}})));
    EXPECT_EQ(std::get<ErrorAnswer>(error.body), (ErrorAnswer{ErrorCode::Refused, "no"}));
}

TEST(Protocol, FrameLengthIsChecked) {
    const std::string frame = encodeFrame(Hello{kProtocolVersion, "Main_K1"});
    std::array<char, kFrameHeaderSize> header{};
    std::copy_n(frame.begin(), kFrameHeaderSize, header.begin());
    // The length in the header counts the payload alone, without the header's own bytes.
    EXPECT_EQ(decodeFrameLength(header, 1024), frame.size() - kFrameHeaderSize);
    // The session name alone is seven characters, so this payload cannot fit a limit of 4.
    EXPECT_THROW(decodeFrameLength(header, 4), DecodeError);
    // A zero length is refused because a payload starts with its message type and so has at least
    // one byte.
    EXPECT_THROW(decodeFrameLength({0, 0, 0, 0}, 1024), DecodeError);
    EXPECT_THROW(decodeFrameLength({'\xff', '\xff', '\xff', '\xff'}, kDefaultMaxFrame), DecodeError);
}

// Every proper prefix of a valid message must be refused, never read past its end.
TEST(Protocol, TruncatedMessagesAreRefused) {
    const std::vector<std::string> frames = {
        encodeFrame(Hello{kProtocolVersion, "Main_K1"}),
        encodeFrame(
            Request{std::string(kServiceName), std::string(kServiceVersion), OpenRequest{"Select", 0, "T", "K"}}),
        encodeFrame(Request{std::string(kServiceName), std::string(kServiceVersion), BatchRequest{{"a", "b"}}, {"t"}}),
        encodeFrame(Response{sampleRows()}),
        encodeFrame(Response{AffectedRows{{3}}}),
    };
    for (const std::string& f : frames) {
        const std::string_view payload = payloadOf(f);
        // Stops one short of the full size, since the whole payload is valid. At n = 0 there is no
        // type byte, and messageType itself has to throw, which is why the switch sits inside the
        // macro.
        for (std::size_t n = 0; n < payload.size(); ++n) {
            const std::string_view cut = payload.substr(0, n);
            EXPECT_ANY_THROW({
                switch (messageType(cut)) {
                case MessageType::Hello:
                    decodeHello(cut);
                    break;
                case MessageType::Request:
                    decodeRequest(cut);
                    break;
                default:
                    decodeResponse(cut);
                }
            }) << "prefix of "
               << n << " bytes";
        }
    }
}

TEST(Protocol, TrailingBytesAndBadTagsAreRefused) {
    // Copied into a string because the frame is a temporary that is gone after this statement.
    std::string payload(payloadOf(encodeFrame(Hello{kProtocolVersion, "x"})));
    // A decoder has to use up the whole payload; one byte left over makes the message invalid.
    EXPECT_THROW(decodeHello(payload + "z"), DecodeError);
    EXPECT_THROW(decodeRequest(payload), DecodeError); // a hello where a request belongs
    EXPECT_THROW(messageType(std::string(1, '\x09')), DecodeError);

    // Huge counts in a tiny message must fail before any allocation of that size.
    std::string rows(1, static_cast<char>(MessageType::Response));
    // The writer appends behind the type byte already in rows. The finished message has 1 + 4 + 1
    // + 4 = 10 bytes, yet its last field claims 4294967280 entries.
    ByteWriter w(rows);
    w.u32(0); // no tickets
    w.u8(1);
    w.u32(0xFFFFFFF0u);
    EXPECT_THROW(decodeResponse(rows), DecodeError);
}

TEST(Protocol, RandomGarbageNeverCrashes) {
    // The fixed seed repeats the same payloads on each run of a build, so a failure can be
    // reproduced.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> type(1, 6);
    for (int i = 0; i < 20000; ++i) {
        std::string payload(1, static_cast<char>(type(rng)));
        // Walks through the lengths 0 to 63 behind the type byte; i = 130 gives 2.
        const int n = i % 64;
        for (int j = 0; j < n; ++j)
            payload.push_back(static_cast<char>(byte(rng)));
        // Garbage may happen to decode, so both a normal return and a DecodeError pass. Another
        // exception type leaves the loop and fails the test.
        try {
            switch (messageType(payload)) {
            case MessageType::Hello:
                decodeHello(payload);
                break;
            case MessageType::HelloAck:
                decodeHelloAck(payload);
                break;
            case MessageType::Request:
                decodeRequest(payload);
                break;
            case MessageType::Response:
                decodeResponse(payload);
                break;
            case MessageType::RowsHeader:
            case MessageType::RowChunk:
                // A new assembler for each payload, so no state carries over and a chunk can
                // arrive with no header before it.
                ResponseAssembler().take(payload);
                break;
            }
        } catch (const DecodeError&) {
        }
    }
}
