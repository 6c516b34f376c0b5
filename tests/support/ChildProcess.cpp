/*
 * Starts a child with posix_spawnp and collects its exit code by polling waitpid against a
 * deadline. The pid from spawnChild goes to waitForChild or waitOrKill, which reap the child;
 * after that the pid must not be waited for again. Nothing is shared between calls, so several
 * children can run side by side.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

pid_t spawnChild(const std::vector<std::string>& argv, const SpawnOptions& options) {
    // These pointers reach into argv's own strings, so argv must stay unchanged until the spawn
    // returns. The closing null ends the list.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // File actions run in the order added. Stderr is opened first because stdout may be duplicated
    // from it, and the folder changes last, so relative log paths still start from the caller's
    // folder.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrFile.c_str(), kAppend, 0600);
    if (options.stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, STDOUT_FILENO);
    else if (!options.stdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdoutFile.c_str(), kAppend, 0600);
    else
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    if (!options.workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(rc));
    return pid;
}

int waitForChild(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Not negative, so waitOrKill sends no signal to a pid that can't be waited for.
        if (done < 0 && errno != EINTR)
            return 128;
        // Tested after waitpid, so even a zero limit looks at the child once.
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int waitOrKill(pid_t pid, std::chrono::milliseconds limit) {
    const int code = waitForChild(pid, limit);
    if (code >= 0)
        return code;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

// A file that can't be opened reads as an empty string, not an error.
std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
