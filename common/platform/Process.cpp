/*
 * Finds the program's own file, runs helpers to completion and ends the process. RunProgram spawns
 * a child with cleaned signal state and polls it until it exits or the deadline passes; each call
 * owns its child, and no state is shared between calls.
 */
#include "platform/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/System.h"

extern char** environ;

namespace tovira::platform {

std::string SelfExecutablePath() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long target without an error and adds no zero, so a completely filled buffer
    // is treated as a failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

std::optional<int> RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    if (argv.empty()) return std::nullopt;
    std::vector<char*> args;
    // The pointers borrow from `argv`, which has to stay unchanged until the spawn returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // A service blocks its stop signals; the helper must not inherit that.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // A signal that is ignored stays ignored across exec, which clearing the mask alone would not
    // undo.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return std::nullopt;
        // The child is looked at before the clock, so a timeout of 0 still allows one check before
        // the kill.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // This collects the killed child; without it a zombie would remain.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal has no exit code to report.
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

bool SystemdBooted() {
    return ::access("/run/systemd/system/", F_OK) == 0;
}

void ExitProcessNow(int code) {
    // _Exit skips atexit handlers and stream flushing, so both steps have to come before it.
    RunBeforeExitNow();
    std::fflush(nullptr);
    std::_Exit(code);
}

void RaiseOpenFileLimit() {
    struct rlimit limit {};
    // Raising the soft limit as far as the hard one needs no privilege.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace tovira::platform
