/*
 * Runs the renderer as a child process and turns its end into a plain return or a
 * std::runtime_error. renderFaxPages builds the argument list, starts the program with the streams
 * SpawnActions sets, and lets waitUntil poll for its end. A child that passes the limit is killed
 * and collected before the error is thrown.
 */
#include "msggate/FaxPages.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace msggate {
namespace {

// Standard streams of the child: nothing on stdin, its progress lines to /dev/null, its stderr
// (the reason of a refusal, for people) where ours goes.
class SpawnActions {
public:
    SpawnActions() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    const posix_spawn_file_actions_t* get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
};

// The child's wait status, or nothing when it still runs at the deadline.
bool waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    // The pause doubles from 2 ms up to 50 ms, so a short run is noticed quickly and a long one
    // costs few wake-ups.
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        // With WNOHANG the call returns 0 while the child runs. The deadline is looked at only
        // after this, so a child that has just ended still counts as finished.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("cannot wait for the renderer: ") + std::strerror(errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

std::filesystem::path rendererBesideLibrary() {
    Dl_info info{};
    // Asking for the address of this very function names the library that holds it, not the
    // program that loaded it.
    if (dladdr(reinterpret_cast<const void*>(&rendererBesideLibrary), &info) == 0 || !info.dli_fname) {
        throw std::runtime_error("cannot tell where the gateway library was loaded from");
    }
    return std::filesystem::absolute(info.dli_fname).parent_path() / "faxrender";
}

void renderFaxPages(const FaxPageRenderer& renderer, const std::vector<std::filesystem::path>& files,
                    const std::filesystem::path& out) {
    std::vector<std::string> arguments{renderer.program.string(), "fax"};
    for (const auto& f : files) {
        arguments.push_back(f.string());
    }
    arguments.push_back(out.string());
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, so that list must be complete by now and
    // stay unchanged until the spawn.
    for (auto& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const SpawnActions actions;
    pid_t pid = 0;
    // posix_spawn returns its error number and does not search PATH for the program.
    if (const int error = posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ); error != 0) {
        throw std::runtime_error("cannot start " + renderer.program.string() + ": " + std::strerror(error));
    }
    int status = 0;
    if (!waitUntil(pid, std::chrono::steady_clock::now() + renderer.timeLimit, status)) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait without WNOHANG ends soon; it keeps the child
        // from staying behind as a zombie.
        waitpid(pid, &status, 0);
        throw std::runtime_error("the renderer ran longer than " + std::to_string(renderer.timeLimit.count()) +
                                 " s and was stopped");
    }
    // Must be asked first: the exit code below has a meaning only for a child that ended by
    // itself.
    if (WIFSIGNALED(status)) {
        throw std::runtime_error("the renderer crashed (signal " + std::to_string(WTERMSIG(status)) + ")");
    }
    if (WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the renderer refused the files (exit code " + std::to_string(WEXITSTATUS(status)) +
                                 ")");
    }
}

} // namespace msggate
