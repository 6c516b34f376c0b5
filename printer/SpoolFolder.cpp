/*
 * Gets the descriptor of one member's spool folder for the backend. The root is made and checked
 * first, then the member's folder is reached relative to the root's descriptor and not by a second
 * walk along the full path. Owner and mode are read with fstat from what was opened, so the checks
 * judge the same folder the caller receives. A root that fails ends in Stop, everything after it
 * in Cancel.
 */
#include "printer/SpoolFolder.h"

#include "printer/SpoolRefusal.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace printer {

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// "팩스 스풀 폴더 FOLDER" followed by what happened to it.
std::string aboutFolder(const std::filesystem::path& folder, std::string_view what) {
    return std::string("팩스 스풀 폴더 ").append(folder.string()).append(what);
}

// Only the write bits count: 0755 passes, 0775 does not.
bool othersMayWrite(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

UniqueFd openRoot(const std::filesystem::path& root) {
    // EEXIST says only that the name is taken; the open and the fstat below decide what it is.
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST)
        throw systemRefusal(BackendExit::Stop, aboutFolder(root, "을(를) 만들지 못했습니다"));
    UniqueFd folder(::open(root.c_str(), kOpenFolder));
    struct stat st {};
    if (!folder || ::fstat(folder.get(), &st) != 0)
        throw systemRefusal(BackendExit::Stop, aboutFolder(root, "을(를) 열지 못했습니다"));
    if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || othersMayWrite(st))
        throw SpoolRefusal(BackendExit::Stop,
                           aboutFolder(root, "은(는) 다른 사용자가 쓸 수 있어 작업을 받지 않습니다"));
    return folder;
}

} // namespace

UniqueFd openUserFolder(const std::filesystem::path& root, const SpoolUser& user) {
    const UniqueFd rootFolder = openRoot(root);
    const std::string& name = user.name;
    const std::filesystem::path shownFolder = root / name;
    // The name must be a single path component: mkdirat ignores the root's descriptor for an
    // absolute name, and ".." would lead out of the root.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw SpoolRefusal(BackendExit::Cancel, "팩스 작업의 사용자 이름을 폴더 이름으로 쓸 수 없습니다");
    const bool created = ::mkdirat(rootFolder.get(), name.c_str(), 0700) == 0;
    if (!created && errno != EEXIST)
        throw systemRefusal(BackendExit::Cancel, aboutFolder(shownFolder, "을(를) 만들지 못했습니다"));
    UniqueFd folder(::openat(rootFolder.get(), name.c_str(), kOpenFolder));
    if (!folder)
        throw systemRefusal(BackendExit::Cancel, aboutFolder(shownFolder, "을(를) 열지 못했습니다"));
    // Only a folder made by this call is given away; one that existed must already pass the check
    // below. fchmod sets 0700 whatever the umask took off.
    if (created && (::fchown(folder.get(), user.uid, user.gid) != 0 || ::fchmod(folder.get(), 0700) != 0))
        throw systemRefusal(BackendExit::Cancel, aboutFolder(shownFolder, "을(를) 사용자에게 주지 못했습니다"));
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0)
        throw systemRefusal(BackendExit::Cancel, aboutFolder(shownFolder, "을(를) 열지 못했습니다"));
    if (st.st_uid != user.uid || othersMayWrite(st))
        throw SpoolRefusal(
            BackendExit::Cancel,
            aboutFolder(shownFolder, "이(가) 사용자의 것이 아니거나 다른 사용자가 쓸 수 있어 작업을 받지 않습니다"));
    return folder;
}

} // namespace printer
