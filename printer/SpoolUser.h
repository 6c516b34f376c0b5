#pragma once
// The member a print job belongs to, and the backend becoming that member for its writes.

#include <optional>
#include <string>
#include <sys/types.h>

namespace printer {

struct SpoolUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The account of that login name, or nothing when this machine has none.
std::optional<SpoolUser> findUser(const std::string& name);

// Run by root, gives up root for good and becomes the user (their groups too), so that every
// write in their folder is one they could have made themselves. Run by anyone else, does nothing.
// Throws SpoolRefusal when the change fails.
void becomeUser(const SpoolUser& user);

} // namespace printer
