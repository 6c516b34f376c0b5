// Statement lexer: any bytes, in both modes. A refusal is a GateRefusal; tokens always lie inside
// the text and never overlap.

#include "fuzz/FuzzTarget.h"
#include "server/gate/GateTypes.h"
#include "server/gate/SqlLexer.h"

#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto mode : {server::LexMode::Statement, server::LexMode::Pattern}) {
        try {
            const char* last = text.data();
            for (const server::Token& token : server::lexSql(text, mode)) {
                if (token.text.data() < last || token.text.data() + token.text.size() > text.data() + text.size())
                    throw std::logic_error("a token lies outside its text or overlaps the one before");
                last = token.text.data() + token.text.size();
            }
        } catch (const server::GateRefusal&) {
        }
    }
    return 0;
}
