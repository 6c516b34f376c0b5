// Writes the frame seed corpus: a hello, each seed statement as an open, an execute and a batch
// request (with and without a ticket), and answers of each kind, encoded by the real encoder.
// Usage: make_frame_corpus STATEMENT_CORPUS_DIR OUTPUT_DIR

#include "protocol/Messages.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // argc counts the program name too, so exactly two arguments are wanted.
    if (argc != 3) {
        std::cerr << "usage: make_frame_corpus STATEMENT_CORPUS_DIR OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[2];
    // An existing directory is accepted and missing parents are created. Files from an earlier run
    // stay unless a new frame takes the same name.
    std::filesystem::create_directories(out);
    int count = 0;
    // The count rises before the name is built, so files run frame1, frame2 and so on. The stream
    // is a temporary, so each file is closed before the next is opened.
    const auto write = [&](const std::string& frame) {
        std::ofstream(out / ("frame" + std::to_string(++count)), std::ios::binary) << frame;
    };
    write(protocol::encodeFrame(protocol::Hello{protocol::kProtocolVersion, "Main_K1"}));
    std::vector<std::string> statements;
    // The iteration order is unspecified, so the same statement may land under another frame
    // number on another machine.
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(entry.path(), std::ios::binary);
        // Stream buffer iterators copy the bytes as they are; formatted reading would drop white
        // space from the statement.
        statements.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const std::string& sql : statements) {
        protocol::Request open;
        open.body = protocol::OpenRequest{sql, 1, "GOGAEK", "G_COUNT"};
        write(protocol::encodeFrame(open));
        protocol::Request execute;
        execute.tickets = {"ticket-bytes"};
        execute.body = protocol::ExecuteRequest{sql};
        write(protocol::encodeFrame(execute));
    }
    protocol::Request batch;
    batch.body = protocol::BatchRequest{statements};
    write(protocol::encodeFrame(batch));

    // The append calls below must follow this column order, one value per column, before each
    // endRow.
    protocol::ResultSet rows({{"G_ID", protocol::ColumnType::Text},
                              {"G_PAY", protocol::ColumnType::Float},
                              {"G_COUNT", protocol::ColumnType::Integer},
                              {"G_DATE", protocol::ColumnType::Date},
                              {"SF_TIME", protocol::ColumnType::Time}});
    // Row 1 carries a null in the last column so that the corpus holds both forms. The time in the
    // other rows is 09:12:30, which is 33150 seconds or 33150000 as passed.
    for (int r = 0; r < 3; ++r) {
        rows.appendText("member01");
        rows.appendFloat(15000.5);
        rows.appendInteger(r);
        rows.appendDate({2008, 1, 25});
        if (r == 1)
            rows.appendNull();
        else
            rows.appendTime({(9 * 3600 + 12 * 60 + 30) * 1000u});
        rows.endRow();
    }
    write(protocol::encodeFrame(protocol::Response{std::move(rows)}));
    write(protocol::encodeFrame(protocol::Response{protocol::AffectedRows{{1, 2}}}));
    write(protocol::encodeFrame(protocol::Response{protocol::ErrorAnswer{protocol::ErrorCode::Refused, "refused"}}));
    // For n statements the total is 2n + 5: the hello, two per statement, the batch and three
    // answers. Ten statements give 25.
    std::cout << count << " frames written to " << out.string() << '\n';
    return 0;
}
