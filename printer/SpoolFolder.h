#pragma once
// A member's folder in the spool, opened by the backend (root) without trusting anything in it.

#include "printer/SpoolUser.h"
#include "printer/UniqueFd.h"

#include <filesystem>

namespace printer {

// Opens the spool root (created 0755 when missing; it must belong to root, or to whoever runs the
// backend, and nobody else may write it) and in it the user's folder, created 0700 and given to the
// user when missing. Neither is reached through a link. A user folder that is not the user's, or that
// others may write, is refused: a file planted there by someone else would go out as the member's fax.
// Throws SpoolRefusal: Stop for an unusable root, Cancel for the user's folder.
UniqueFd openUserFolder(const std::filesystem::path& root, const SpoolUser& user);

} // namespace printer
