#pragma once
// Member rows as the guard answers them: a row asked for without proof shows only its G_ID, and
// a stored password hash never leaves the server.

#include "protocol/ResultSet.h"

#include <string_view>

namespace server {

// Every cell null except those of G_ID; the columns and the number of rows stay.
protocol::ResultSet onlyMemberIds(const protocol::ResultSet& rows);

// The G_PASS cells replaced by `password` (the one the member presented); a set without that
// column comes back as it was.
protocol::ResultSet withPresentedPassword(protocol::ResultSet rows, std::string_view password);

// The G_PASS cells null.
protocol::ResultSet withoutPasswords(protocol::ResultSet rows);

} // namespace server
