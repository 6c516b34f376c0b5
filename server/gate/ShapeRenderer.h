#pragma once
// Writes the backend SQL of an allow-list shape, laid out as its line: its placeholders and clock
// words become numbered parameters, unnamed count(...) and sum(...) select items get the names
// COUNT and SUM, and everything else stays token for token.

#include "server/gate/GateTypes.h"
#include "server/gate/SqlLexer.h"

#include <string>
#include <string_view>
#include <vector>

namespace server {

// placeSql holds, per placeholder in text order, the SQL written in its place; an empty entry is a
// numbered parameter.
std::string renderShape(std::string_view source, const std::vector<Token>& patternTokens, Dialect dialect,
                        const std::vector<std::string>& placeSql);

} // namespace server
