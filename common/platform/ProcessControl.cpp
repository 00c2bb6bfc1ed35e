/*
 * Starts detached programs, reads what /proc tells of a process and kills one after a check.
 * StartProgram hands back a PID that the caller polls with ReapIfEnded; until a child is
 * collected, its number stays taken. EndProcessIf leaves the decision to the caller's `check`, for
 * which the /proc readers here can supply the executable, arguments and start time.
 */
#include "platform/ProcessControl.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <type_traits>

#include "platform/File.h"

extern char** environ;

namespace tovira::platform {
namespace {

// The header declares ProcessId as plain int; the build stops here on a platform where pid_t is
// another type.
static_assert(std::is_same_v<ProcessId, pid_t>);

constexpr std::size_t kCommandLineLimit = 64 * 1024;

std::string ProcFile(ProcessId pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

// Through syscall(): the C library's wrappers are missing or undeclared for C++ in some versions.
int OpenProcessDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int SignalThroughDescriptor(int fd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

// The result points into `words` and ends with the null pointer exec expects. `words` must outlive
// it and not change meanwhile.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProcessId CurrentProcessId() {
    return ::getpid();
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
}

std::optional<ProcessId> StartProgram(const std::string& path, const std::vector<std::string>& argv,
                                      const std::vector<std::string>& environment) {
    // The exec interface takes writable strings, so the pointers are made from copies instead of
    // the caller's constant vectors.
    std::vector<std::string> args = argv, env = environment;
    std::vector<char*> argp = Pointers(args), envp = Pointers(env);

    // A service blocks its stop signals and ignores SIGPIPE; a started program must not inherit that.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Each attribute set above takes effect only when its flag is named here.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0, 1 and 2 stay open; everything from 3 upward is closed in the child, even
    // those opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::nullopt;
    return pid;
}

bool ReapIfEnded(ProcessId pid) {
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    // A running child makes waitpid return 0, which yields false. ECHILD yields true, so asking
    // again after the child was collected still says it has ended.
    return done == pid || (done < 0 && errno == ECHILD);
}

std::optional<std::string> ProcessExecutable(ProcessId pid) {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink(ProcFile(pid, "exe").c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::nullopt;
    path.resize(static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    // The kernel appends this mark once the file is unlinked. The size test keeps a path made of
    // the mark alone from becoming empty.
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

std::optional<std::vector<std::string>> ProcessCommandLine(ProcessId pid) {
    const std::optional<std::string> bytes = ReadFileBytes(ProcFile(pid, "cmdline"), kCommandLineLimit);
    if (!bytes) return std::nullopt;
    std::vector<std::string> args;
    std::size_t start = 0;
    // The arguments lie end to end, each closed by a zero: "ls\0-l\0" gives "ls" from 0 to 2, then
    // "-l" from 3 to 5, and stops at 6. An empty argument is kept as an empty string, and a last
    // one without its zero runs to the end of the text.
    while (start < bytes->size()) {
        std::size_t end = bytes->find('\0', start);
        if (end == std::string::npos) end = bytes->size();
        args.emplace_back(*bytes, start, end - start);
        start = end + 1;
    }
    return args;
}

std::optional<std::uint64_t> ParseProcessStartTime(std::string_view stat) {
    // The name in parentheses may hold spaces and ')': the fields follow the last ')'.
    const std::size_t close = stat.rfind(')');
    // In "7 (a) b) S 1" the last ')' is the one after b, so the state S is correctly taken as the
    // first field.
    if (close == std::string_view::npos) return std::nullopt;
    // After the name come the state (field 3) and so on; the start time is field 22.
    constexpr int kFieldsBefore = 22 - 3;
    std::size_t at = close + 1;
    // Pass 0 lands on field 3 and pass 19 on field 3 + 19 = 22, where the break leaves `at` on its
    // first character. A text with too few fields turns `at` into npos and ends in nullopt.
    for (int field = 0; field <= kFieldsBefore; ++field) {
        at = stat.find_first_not_of(' ', at);
        if (at == std::string_view::npos) return std::nullopt;
        if (field == kFieldsBefore) break;
        at = stat.find(' ', at);
    }
    std::uint64_t ticks = 0;
    const char* end = stat.data() + stat.size();
    const auto [next, ec] = std::from_chars(stat.data() + at, end, ticks);
    // The number must fill its whole field, so "12x" is refused instead of being read as 12.
    if (ec != std::errc() || (next != end && *next != ' ' && *next != '\n')) return std::nullopt;
    return ticks;
}

std::optional<std::uint64_t> ProcessStartTime(ProcessId pid) {
    const std::optional<std::string> stat = ReadFileBytes(ProcFile(pid, "stat"), 4096);
    return stat ? ParseProcessStartTime(*stat) : std::nullopt;
}

std::optional<std::string> BootId() {
    // The file ends in a newline, which has to go before identifiers can be compared as strings.
    std::optional<std::string> id = ReadFileBytes("/proc/sys/kernel/random/boot_id", 64);
    if (!id) return std::nullopt;
    while (!id->empty() && (id->back() == '\n' || id->back() == ' ')) id->pop_back();
    if (id->empty()) return std::nullopt;
    return id;
}

bool EndProcessIf(ProcessId pid, const std::function<bool(ProcessId)>& check) {
    // pidfd_open refuses 0 and negative numbers, which kill() would take as process groups.
    if (pid <= 0) return false;
    const int fd = OpenProcessDescriptor(pid);
    // Any other error, such as ESRCH for a number no process has, returns false without calling
    // `check`.
    if (fd < 0) {
        // A kernel without process descriptors (before 5.3): check and signal as closely as we can.
        return errno == ENOSYS && check(pid) && ::kill(pid, SIGKILL) == 0;
    }
    // If the process ends and `check` looks at a newcomer with the same number, the signal still
    // goes to the first process and fails.
    const bool ended = check(pid) && SignalThroughDescriptor(fd, SIGKILL) == 0;
    ::close(fd);
    return ended;
}

}  // namespace tovira::platform
