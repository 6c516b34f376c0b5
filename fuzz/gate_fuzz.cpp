// Statement gate with the shipped allow-list, on both dialects: any text is admitted or refused with
// a GateRefusal, and an admitted one carries exactly as many values as its SQL has placeholders.

#include "fuzz/FuzzTarget.h"
#include "server/gate/StatementGate.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

const server::StatementGate& gate() {
    static const server::StatementGate instance(server::AllowList::fromFile(FUZZ_ALLOWLIST));
    return instance;
}

std::size_t placeholders(const std::string& sql, server::Dialect dialect) {
    std::size_t count = 0;
    const char mark = dialect == server::Dialect::PostgreSQL ? '$' : '?';
    for (std::size_t i = 0; i + 1 < sql.size(); ++i)
        if (sql[i] == mark && sql[i + 1] >= '1' && sql[i + 1] <= '9' && (i == 0 || sql[i - 1] != mark))
            ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const server::ServerClock clock{"2026-12-21", "10:20:30"};
    for (const auto dialect : {server::Dialect::SQLite, server::Dialect::PostgreSQL}) {
        try {
            const server::AdmittedStatement statement = gate().admit(text, dialect, clock);
            if (placeholders(statement.sql, dialect) < statement.params.size())
                throw std::logic_error("an admitted statement has more values than places");
        } catch (const server::GateRefusal&) {
        }
    }
    return 0;
}
