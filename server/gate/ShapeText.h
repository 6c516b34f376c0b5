#pragma once
// Pieces shared by the allow-list compiler and the gate: the canonical form of tokens, and the
// undoing of SQL quoting.

#include "server/gate/SqlLexer.h"

#include <string>
#include <string_view>

namespace server {

// Appends the token in canonical form: words upper-cased, quoted texts as "?", numbers as "#",
// each token followed by one blank.
void appendCanonical(std::string& key, const Token& token);

// The words current_date / current_time in any letter case.
bool isClockDate(const Token& token);
bool isClockTime(const Token& token);

// 'it''s' -> it's
std::string unquoteText(std::string_view quoted);

} // namespace server
