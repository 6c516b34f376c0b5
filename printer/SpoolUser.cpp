/*
 * Looks up the account of a print job and switches the process to it.
 */
#include "printer/SpoolUser.h"

#include "printer/SpoolRefusal.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace printer {

std::optional<SpoolUser> findUser(const std::string& name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit: 16384 bytes become 32768, and so on until it does.
    while (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr)
        return std::nullopt;
    // The name is copied here, as pw_name points into the local buffer.
    return SpoolUser{found->pw_name, found->pw_uid, found->pw_gid};
}

void becomeUser(const SpoolUser& user) {
    if (::geteuid() != 0)
        return;
    // The order matters: groups first, then gid, uid last, because without root's uid the groups
    // could no longer be changed.
    if (::initgroups(user.name.c_str(), user.gid) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0)
        throw systemRefusal(BackendExit::Failed, "팩스 작업을 사용자 권한으로 바꾸지 못했습니다");
}

} // namespace printer
