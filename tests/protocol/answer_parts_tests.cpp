// Answers in parts: the frames the server sends for a large open, put together by the client's
// assembler into the one compact result set a whole answer gives.

#include "protocol/Messages.h"
#include "protocol/Wire.h"

#include <gtest/gtest.h>

using namespace protocol;

namespace {

std::string_view payloadOf(const std::string& frame) {
    return std::string_view(frame).substr(kFrameHeaderSize);
}

// The frames of one encoded stretch, one after the other.
std::vector<std::string> framesOf(const std::string& bytes) {
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < bytes.size();) {
        std::array<char, kFrameHeaderSize> header{};
        std::copy_n(bytes.data() + at, kFrameHeaderSize, header.begin());
        const std::size_t length = decodeFrameLength(header, kDefaultMaxFrame);
        frames.emplace_back(bytes.substr(at + kFrameHeaderSize, length));
        at += kFrameHeaderSize + length;
    }
    return frames;
}

const std::vector<Column> kColumns = {
    {"SF_COUNT", ColumnType::Integer}, {"SF_TEL", ColumnType::Text}, {"SF_DATE", ColumnType::Date}};

ResultSet rowsFrom(int first, int count) {
    ResultSet rows(kColumns);
    for (int i = first; i < first + count; ++i) {
        rows.appendInteger(i);
        if (i % 7 == 0)
            rows.appendNull();
        else
            rows.appendText("02-" + std::to_string(1000 + i) + " 팩스");
        rows.appendDate({2026, 12, static_cast<std::uint8_t>(1 + i % 28)});
        rows.endRow();
    }
    return rows;
}

// An answer of `chunks` chunks of `perChunk` rows, then its end.
std::string answerInParts(int chunks, int perChunk, const std::vector<IssuedTicket>& tickets = {}) {
    std::string bytes = encodeRowsHeader(ResultSet(kColumns));
    for (int c = 0; c < chunks; ++c)
        bytes += encodeRowChunk(rowsFrom(c * perChunk, perChunk));
    return bytes + encodeRowsEnd(static_cast<std::uint64_t>(chunks * perChunk), tickets);
}

// Rows whose cells do not fit kColumns: a text where a number belongs.
ResultSet sampleOtherColumns() {
    ResultSet rows({{"A", ColumnType::Text}, {"B", ColumnType::Text}, {"C", ColumnType::Text}});
    for (int i = 0; i < 3; ++i)
        rows.appendText("x");
    rows.endRow();
    return rows;
}

std::optional<Response> feed(ResponseAssembler& assembler, const std::string& bytes) {
    std::optional<Response> answer;
    for (const std::string& frame : framesOf(bytes)) {
        EXPECT_FALSE(answer.has_value()) << "a frame after the end of the answer";
        answer = assembler.take(frame);
    }
    return answer;
}

} // namespace

// The parts give the same rows, cell for cell, as the one whole answer of the same rows.
TEST(AnswerParts, ThePartsGiveTheRowsOfTheWholeAnswer) {
    const std::vector<IssuedTicket> tickets = {{"ticket", 1798761600}};
    ResponseAssembler assembler;
    const auto answer = feed(assembler, answerInParts(5, 100, tickets));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->tickets, tickets);
    const auto& rows = std::get<ResultSet>(answer->body);
    const ResultSet whole = rowsFrom(0, 500);
    ASSERT_EQ(rows.columns(), whole.columns());
    ASSERT_EQ(rows.rowCount(), whole.rowCount());
    for (std::size_t r = 0; r < whole.rowCount(); ++r)
        for (std::size_t c = 0; c < kColumns.size(); ++c)
            ASSERT_EQ(rows.value(r, c), whole.value(r, c)) << "row " << r << " column " << c;
    // The rows stay in their wire form, and the buffers keep no room grown while they came.
    EXPECT_EQ(rows.rowBytes(), whole.rowBytes());
    EXPECT_EQ(rows.heldBytes(), rows.rowBytes() + rows.rowCount() * sizeof(std::uint32_t));

    // The same assembler takes the next answer, a whole one.
    const auto next = assembler.take(payloadOf(encodeFrame(Response{AffectedRows{{2}}})));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(std::get<AffectedRows>(next->body).counts, std::vector<std::int64_t>{2});
}

// An error at the end voids every row sent before it: the answer is the error alone.
TEST(AnswerParts, AnErrorAfterSomePartsLeavesNoRows) {
    std::string bytes = encodeRowsHeader(ResultSet(kColumns)) + encodeRowChunk(rowsFrom(0, 50)) +
                        encodeFrame(Response{ErrorAnswer{ErrorCode::Database, "the connection was lost"}});
    ResponseAssembler assembler;
    const auto answer = feed(assembler, bytes);
    ASSERT_TRUE(answer.has_value());
    const auto* error = std::get_if<ErrorAnswer>(&answer->body);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, ErrorCode::Database);

    const auto next = feed(assembler, answerInParts(1, 3));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(std::get<ResultSet>(next->body).rowCount(), 3u) << "nothing of the voided answer is left";
}

TEST(AnswerParts, PartsOutOfOrderOrMiscountedAreRefused) {
    const std::string header = encodeRowsHeader(ResultSet(kColumns));
    const std::string chunk = encodeRowChunk(rowsFrom(0, 10));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"rows before their header", chunk + encodeRowsEnd(10, {})},
        {"a second header", header + header},
        {"an end of rows that never began", encodeRowsEnd(0, {})},
        {"an end counting other rows", header + chunk + encodeRowsEnd(11, {})},
        {"a whole answer inside one in parts", header + encodeFrame(Response{rowsFrom(0, 1)})},
        {"counts inside one in parts", header + encodeFrame(Response{AffectedRows{{1}}})},
        {"a request inside an answer", header + encodeFrame(Request{ExecuteRequest{"x"}})},
        {"a chunk for other columns", header + encodeRowChunk(sampleOtherColumns())},
    };
    for (const auto& c : cases) {
        ResponseAssembler assembler;
        EXPECT_THROW(feed(assembler, c.bytes), DecodeError) << c.name;
    }
}

// The limit counts the row bytes of all parts together, not per frame.
TEST(AnswerParts, TheLimitHoldsForAllPartsTogether) {
    const std::string bytes = answerInParts(4, 100);
    const std::size_t rowBytes = rowsFrom(0, 400).rowBytes();
    ResponseAssembler enough(rowBytes);
    EXPECT_TRUE(feed(enough, bytes).has_value());
    ResponseAssembler tooLittle(rowBytes - 1);
    EXPECT_THROW(feed(tooLittle, bytes), DecodeError);
}

// Every proper prefix of a header or a chunk is refused.
TEST(AnswerParts, TruncatedPartsAreRefused) {
    const std::string header(payloadOf(encodeRowsHeader(ResultSet(kColumns))));
    const std::string chunk(payloadOf(encodeRowChunk(rowsFrom(0, 3))));
    for (std::size_t n = 0; n < header.size(); ++n) {
        ResponseAssembler assembler;
        EXPECT_THROW(assembler.take(header.substr(0, n)), DecodeError) << "header prefix of " << n;
    }
    for (std::size_t n = 0; n < chunk.size(); ++n) {
        ResponseAssembler assembler;
        assembler.take(header);
        EXPECT_THROW(assembler.take(chunk.substr(0, n)), DecodeError) << "chunk prefix of " << n;
    }
}
