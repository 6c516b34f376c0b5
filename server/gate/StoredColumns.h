#pragma once
// Which column each literal place of a shape stores its value into, so the gate can hold the value
// to the column's size: the Insert's column list against its values, an Update's Set items.

#include "server/gate/SqlLexer.h"

#include <string>
#include <vector>

namespace server {

struct StoredPlaces {
    std::string table;                // upper-cased; empty for a shape that stores nothing
    std::vector<std::string> columns; // per place in text order, upper-cased; empty: stores nothing as it stands
};

// tokens: a shape as the allow-list's lexer cuts it, places included.
StoredPlaces storedPlaces(const std::vector<Token>& tokens);

} // namespace server
