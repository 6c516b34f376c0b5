#pragma once
// Member rows as the guard answers them: a row asked for without proof shows only its G_ID, and
// a stored password hash never leaves the server.

#include "protocol/ResultSet.h"

#include <optional>
#include <string_view>
#include <vector>

namespace server {

// Every cell null except those of G_ID; the columns and the number of rows stay.
protocol::ResultSet onlyMemberIds(const protocol::ResultSet& rows);

// What a Select of `columns` answers for the member rows `rows` (every column of the member's
// table), G_PASS answered as `password`; nothing when one of the columns is not a column of the rows
// (an expression) or has another type.
std::optional<protocol::ResultSet> answerFromRows(const protocol::ResultSet& rows,
                                                  const std::vector<protocol::Column>& columns,
                                                  std::string_view password);

// The G_PASS cells null; a set without that column comes back as it was.
protocol::ResultSet withoutPasswords(protocol::ResultSet rows);

} // namespace server
