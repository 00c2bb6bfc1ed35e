#include "DrovanFixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Kernel.h"
#include "Registry.h"
#include "SpawnProcess.h"
#include "platform/ProcessControl.h"

// POSIX leaves the declaration of this variable to the program; Environment() copies from it.
extern char** environ;

namespace drovantest {
namespace fs = std::filesystem;

namespace {

// KeyFile() spells the same key as a file path, so the two have to change together.
constexpr std::string_view kKey = "HKEY_LOCAL_MACHINE\\Software\\Velmaro\\Tovirex";

// The stand-in of every recorder program; @KEY@, @LOG@ and @FIFO@ are this world's files. It
// waits with bash's own read, so that no helper process outlives it when it is killed.
constexpr std::string_view kStandIn = R"(#!/bin/bash
name=${0##*/}
run='(none)' state='(none)'
if [ -f '@KEY@' ]; then
    while IFS= read -r line; do
        case $line in
            Run=*) run=${line#Run=} ;;
            KernelState=*) state=${line#KernelState=} ;;
        esac
    done < '@KEY@'
fi
if [ "$name" = Kernel.exe ]; then
    printf -v bytes '\\x%02x\\x%02x\\x%02x\\x%02x' $(($$ & 255)) $(($$ >> 8 & 255)) $(($$ >> 16 & 255)) $(($$ >> 24 & 255))
    printf "$bytes" > "${0%/*}/kernel.pid"
fi
printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" $$ "$EPOCHREALTIME" "$*" "${DISPLAY-(unset)}" "$run" "$state" >> '@LOG@'
if [ "$name" = Kernel.exe ] || [ -n "$STAND_IN_LINGERS" ]; then
    read -t 60 <> '@FIFO@'
fi
exit 0
)";

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, or the loop
// would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Looks at least once, even with a timeout of zero, which Running() relies on. The result is the
// raw wait status, to be read with WIFEXITED and its relatives.
std::optional<int> Collect(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        // waitpid gives 0 while the child runs and -1 when `pid` is no child of ours or was
        // collected before. Waiting longer cannot help in the second case, so it ends at once.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// The state letter and parent of a process from /proc/PID/stat.
std::optional<std::pair<char, pid_t>> StateOf(pid_t pid) {
    std::string text;
    try {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        text.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
        return std::nullopt;  // the process ended while its file was read
    }
    // The name in parentheses may itself hold spaces and parentheses, so the fields are counted
    // from the last one: "42 (a) b) S 1" gives 'S' and 1. A process that does not exist leaves the
    // text empty and ends here too.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return std::make_pair(state, parent);
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tried before the clock is read, so it gets one try with a zero timeout and
    // another after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

World::World() {
    // The programs drovan started outlive it. As their subreaper this process collects them itself
    // instead of leaving them to a first process that may never do it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    registry = temp / "registry";
    units = temp / "units";
    // The trailing slash belongs to the value: `home + "Kernel.exe"` is a path as it stands.
    home = temp / "home" + "/";
    log = temp / "started.log";
    fifo = temp / "wait.fifo";
    fs::create_directories(registry);
    fs::create_directories(units);
    fs::create_directories(home);
    mkfifo(fifo.c_str(), 0600);
    std::string script = Replace(std::string(kStandIn), "@KEY@", KeyFile());
    script = Replace(Replace(script, "@LOG@", log), "@FIFO@", fifo);
    // All three get the same script, which picks its role by the name it was started under.
    for (const char* program : {"Kernel.exe", "observer.exe", "adm.exe"}) {
        tovira::test::WriteBytes(home + program, script);
        // Sets the whole mode to 0700: executable, and without the write permission for others
        // that makes drovan refuse a program.
        fs::permissions(home + program, fs::perms::owner_all);
    }
    // Held in memory until WriteSettings(), so a test can still change or erase entries before it
    // starts drovan.
    values = {{"HomeDir", home}, {"Display", ":7"}};
}

World::~World() {
    // Only a process that still runs one of this world's stand-ins, checked while it is held.
    for (const Start& s : Starts()) {
        const std::string program = home + s.program;
        const bool ended = tovira::platform::EndProcessIf(s.pid, [&](int pid) {
            const auto args = tovira::platform::ProcessCommandLine(pid);
            // For a script the system puts the interpreter at argument 0 and the script's path at
            // 1. A number from the log that now belongs to an unrelated process fails this
            // comparison and is left alone.
            return args && args->size() >= 2 && (*args)[1] == program;
        });
        // Collected here when it came to us after drovan ended; no child of ours otherwise.
        Collect(s.pid, ended ? 10s : 0s);
    }
}

std::string World::KeyFile() const {
    return registry + "/HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex";
}

void World::WriteSettings() const {
    std::string text;
    for (const auto& [name, value] : values) text += name + "=" + value + "\n";
    tovira::test::WriteBytes(KeyFile(), text);
}

void World::Set(const std::string& name, const std::string& value) const {
    // The registry layer runs inside the test process here, so that process's own environment has
    // to name this world's registry for the length of the call.
    tovira::test::ScopedEnv env("TOVIREX_REGISTRY", registry);
    tovira::CRegistry key;
    ASSERT_EQ(key.Open(kKey, true), tovira::CRegistry::Status::Ok);
    ASSERT_EQ(key.Set(name, value), tovira::CRegistry::Status::Ok);
}

std::optional<std::string> World::Value(const std::string& name) const {
    tovira::test::ScopedEnv env("TOVIREX_REGISTRY", registry);
    tovira::CRegistry key;
    if (key.Open(kKey) != tovira::CRegistry::Status::Ok) return std::nullopt;
    return key.Get(name);
}

std::vector<Start> World::Starts() const {
    std::vector<Start> starts;
    // The log appears with the first start. Until then the stream fails to open and the result is
    // empty, which polling callers take as "not yet".
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        // Empty fields in the middle are kept, as a viewer started without arguments needs. An
        // empty last field would give six fields, so the script writes "(none)" when there is no
        // KernelState.
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        if (fields.size() != 7) continue;  // a line still being written
        // Bash writes the time with the locale's decimal sign; stod would stop at the comma of
        // "12,5" and return 12.
        std::replace(fields[2].begin(), fields[2].end(), ',', '.');
        starts.push_back({fields[0], static_cast<pid_t>(std::stol(fields[1])), std::stod(fields[2]),
                          fields[3], fields[4], fields[5], fields[6]});
    }
    return starts;
}

std::vector<Start> World::StartsOf(const std::string& program) const {
    std::vector<Start> starts = Starts();
    std::erase_if(starts, [&](const Start& s) { return s.program != program; });
    return starts;
}

std::vector<std::string> World::Environment() const {
    // These names are skipped while copying and appended once, so no name appears twice. DISPLAY
    // differs from the key's ":7" to show in the log which of the two a program was given.
    const std::map<std::string, std::string> set = {
        {"TOVIREX_REGISTRY", registry}, {"TOVIREX_UNIT_DIR", units}, {"DISPLAY", ":55"}};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // A test run inside a systemd unit must not pass the unit's identity on.
        if (name == "NOTIFY_SOCKET" || name == "INVOCATION_ID" || name == "STAND_IN_LINGERS" ||
            set.count(name))
            continue;
        env.push_back(entry);
    }
    for (const auto& [k, v] : set) env.push_back(k + "=" + v);
    return env;
}

Child::Child(const std::string& path, const std::vector<std::string>& args, const World& world,
             const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env = world.Environment();
    // Environment() has dropped any inherited STAND_IN_LINGERS, so the entry passed here is the
    // one that counts.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    pid_ = tovira::test::SpawnProcess(path, args, env);
}

Child::~Child() {
    // Our own child, not yet collected: its number cannot have gone to another process.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        status_ = Collect(pid_, 10s);
    }
}

bool Child::Running() {
    if (pid_ <= 0 || status_) return false;
    // A status found here is stored, because WaitForEnd() could not fetch it a second time.
    status_ = Collect(pid_, 0ms);
    return !status_;
}

std::optional<int> Child::WaitForEnd(std::chrono::milliseconds timeout) {
    if (pid_ > 0 && !status_) status_ = Collect(pid_, timeout);
    return status_;
}

Child StartStandIn(const World& world, const std::string& program, bool linger) {
    // An empty STAND_IN_LINGERS counts as unset, since the script tests it with -n.
    Child child(world.home + program, {"c:\\"}, world, {linger ? "STAND_IN_LINGERS=1" : "STAND_IN_LINGERS="});
    const pid_t pid = child.Pid();
    // The script writes "kernel.pid" before its log line, so once the line is seen the kernel's
    // PID file is there as well.
    WaitUntil([&] {
        const auto starts = world.Starts();
        return std::any_of(starts.begin(), starts.end(), [&](const Start& s) { return s.pid == pid; });
    });
    return child;
}

Child StartRecordedKernel(const World& world) {
    Child kernel = StartStandIn(world, "Kernel.exe");
    tovira::test::ScopedEnv env("TOVIREX_REGISTRY", world.registry);
    EXPECT_TRUE(tovira::drovan::RecordKernel(kernel.Pid()));
    return kernel;
}

std::string DrovanBinary() {
    const char* dir = std::getenv("TOVIRA_BIN_DIR");
    return std::string(dir ? dir : ".") + "/drovan";
}

int RunDrovan(const World& world, const std::vector<std::string>& args) {
    const pid_t pid = tovira::test::SpawnProcess(DrovanBinary(), args, world.Environment());
    if (pid < 0) return -1;
    // Death by a signal is reported as -1, like a timeout or a failed spawn, so only a regular
    // exit gives a code from 0 up.
    if (const auto status = Collect(pid, kDeadline)) return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    kill(pid, SIGKILL);
    Collect(pid, 10s);
    return -1;
}

Drovan::Drovan(const World& world, const std::string& folder) {
    world.WriteSettings();
    // Leaving here keeps `pid_` at -1: Started() is false, and Stop() and the destructors have
    // nothing to signal.
    if (RunDrovan(world, {"/RegServer"}) != 0) return;
    pid_ = tovira::test::SpawnProcess(DrovanBinary(), {}, world.Environment(), folder, &output_fd_);
    started_ = pid_ > 0 && WaitForOutput("Service started\n");
}

bool Drovan::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Searches all output gathered so far, so text that came earlier counts at once and text split
    // between two reads is still found.
    while (output_.find(text) == std::string::npos) {
        // With no time left, what is there already is still read.
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now()),
                                   0ms);
        pollfd p{output_fd_, POLLIN, 0};
        if (output_fd_ < 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[256];
        const ssize_t n = read(output_fd_, chunk, sizeof chunk);
        // At the end of the output nothing more can come, so the wait ends before its deadline.
        if (n <= 0) return false;
        output_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

Drovan::~Drovan() {
    // Stopped before the descriptor is closed, so drovan keeps its reader while it shuts down. The
    // status stored by Stop() makes ~Child() skip its own kill.
    Stop();
    if (output_fd_ >= 0) close(output_fd_);
}

int Drovan::Stop() {
    if (pid_ <= 0) return -1;
    if (!status_) {
        // Sent to drovan's own number and not to a process group, so the programs it started are
        // not signalled.
        kill(pid_, SIGTERM);
        status_ = Collect(pid_, 10s);
        if (!status_) {
            kill(pid_, SIGKILL);
            status_ = Collect(pid_, 10s);
            return -1;
        }
    }
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

bool Ended(pid_t pid) {
    const auto state = StateOf(pid);
    // 'Z' is a process that ended but was not collected yet, 'X' one that is just disappearing.
    return !state || state->first == 'Z' || state->first == 'X';
}

bool Gone(pid_t pid) {
    return !StateOf(pid);
}

}  // namespace drovantest
