#pragma once
// Checks one literal of a statement against the place of its shape and turns it into the
// parameter the backend binds.

#include "server/gate/AllowList.h"
#include "server/gate/SqlLexer.h"

#include <optional>
#include <string>
#include <string_view>

namespace server {

// Fills param for a place that takes a value; returns false for a place that binds nothing (a fixed
// literal, or a value the server takes from the settings row).
// Throws GateRefusal when the literal does not fit the place.
bool bindLiteral(const Slot& slot, const Token& literal, BoundParam& param);

// "2008-01-24", "2008/1/24", "2008.01.24" -> "2008-01-24"; nullopt for anything else or no such day.
std::optional<std::string> isoDate(std::string_view text);

} // namespace server
