/*
 * Finds, records and ends the kernel process without relying on its number alone, since the system
 * hands numbers out again. RecordKernel stores an identity for a process while it runs; EndKernel
 * later takes a number from the pid file and ends that process only if it runs the kernel's
 * program now and its present identity equals the stored one. A process must therefore be recorded
 * after its start, or EndKernel will leave it running. Whatever cannot be read counts as no match.
 */
#include "Kernel.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Registry.h"
#include "platform/File.h"
#include "platform/Path.h"

namespace tovira::drovan {
namespace {

// The kernel reads at most this much of a script's "#!" line.
constexpr std::size_t kShebangLimit = 256;

// The canonical form of an absolute path; a file that no longer exists (a program replaced while
// it runs) is named through its resolved folder.
std::optional<std::string> Canonical(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    if (auto resolved = platform::ResolvePath(path)) return resolved;
    const std::filesystem::path p(path);
    // The file itself need not exist here, but its folder must, so links in the folder part are
    // still followed.
    const auto folder = platform::ResolvePath(p.parent_path().string());
    if (!folder || !p.has_filename()) return std::nullopt;
    return (std::filesystem::path(*folder) / p.filename()).string();
}

// `canonical` must already be in canonical form, as only `path` is converted. A relative path
// never matches.
bool Names(const std::string& path, const std::string& canonical) {
    const auto resolved = Canonical(path);
    return resolved && *resolved == canonical;
}

struct Interpreter {
    std::string path;
    bool withArgument = false;  // "#!/bin/sh -e": the argument comes before the script's path
};

// The interpreter of a script file as the kernel parses its first line; nullopt for a binary.
std::optional<Interpreter> ScriptInterpreter(const std::string& program) {
    const auto head = platform::ReadFileBytes(program, kShebangLimit);
    if (!head || head->rfind("#!", 0) != 0) return std::nullopt;
    std::string line = head->substr(2);
    // Without a newline, find gives npos and the minimum keeps the whole line.
    line.resize(std::min(line.size(), line.find('\n')));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t start = 0;
    while (start < line.size() && blank(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !blank(line[end])) ++end;
    if (end == start) return std::nullopt;
    Interpreter interpreter{line.substr(start, end - start)};
    while (end < line.size() && blank(line[end])) ++end;
    // "#!/bin/sh -e" gives "/bin/sh" with an argument; blanks alone after the interpreter do not
    // count as one.
    interpreter.withArgument = end < line.size();
    return interpreter;
}

constexpr std::string_view kRecordPrefix = "Kernel";

// What tells a process from any other, now or later: "<boot> <start time> <executable>".
std::optional<std::string> Identity(platform::ProcessId pid) {
    const auto boot = platform::BootId();
    const auto started = platform::ProcessStartTime(pid);
    const auto exe = platform::ProcessExecutable(pid);
    if (!boot || !started || !exe) return std::nullopt;
    return *boot + " " + std::to_string(*started) + " " + *exe;
}

std::optional<platform::ProcessId> RecordedPid(std::string_view name) {
    // The bare prefix is refused too, so stoi below never gets an empty string.
    if (name.size() <= kRecordPrefix.size() || name.substr(0, kRecordPrefix.size()) != kRecordPrefix) {
        return std::nullopt;
    }
    const std::string digits(name.substr(kRecordPrefix.size()));
    // Nine digits reach at most 999999999, which fits a 32-bit int, so stoi cannot throw.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return std::nullopt;
    return std::stoi(digits);
}

std::string RecordName(platform::ProcessId pid) {
    return std::string(kRecordPrefix) + std::to_string(pid);
}

}  // namespace

std::optional<std::int32_t> ReadKernelPid(const std::string& pidFile) {
    // Not a FIFO, say, whose open would wait for a writer.
    if (!platform::IsRegularFile(pidFile)) return std::nullopt;
    platform::File file;
    unsigned char bytes[4];
    if (!file.Open(pidFile, platform::File::Mode::Read) || file.Read(bytes, sizeof bytes) != sizeof bytes) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    // Goes from the highest byte down, whatever the host's byte order: 39 30 00 00 in hex becomes
    // 0x3039, 12345.
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
    return static_cast<std::int32_t>(value);
}

bool IsKernelProcess(platform::ProcessId pid, const std::string& kernelProgram) {
    if (pid <= 1 || pid == platform::CurrentProcessId()) return false;
    const auto kernel = Canonical(kernelProgram);
    if (!kernel) return false;
    const auto exe = platform::ProcessExecutable(pid);
    const auto args = platform::ProcessCommandLine(pid);
    // A different executable does not settle it yet: for a script it is the interpreter.
    if (exe ? *exe == *kernel : args && !args->empty() && Names(args->front(), *kernel)) return true;

    // exec of a script runs "interpreter [argument] script arguments...".
    const auto script = ScriptInterpreter(*kernel);
    if (!script || !args) return false;
    // For "/bin/sh -e /opt/rec/Kernel.exe" the script is at index 2, without "-e" at index 1.
    const std::size_t at = script->withArgument ? 2 : 1;
    const auto interpreter = platform::ResolvePath(script->path);
    if (!interpreter || args->size() <= at || !Names((*args)[at], *kernel)) return false;
    // The interpreter must match as well, or another program merely given the kernel's path as its
    // argument would pass.
    return exe ? *exe == *interpreter : !args->empty() && Names(args->front(), *interpreter);
}

bool RecordKernel(platform::ProcessId pid) {
    const auto identity = Identity(pid);
    CRegistry key;
    if (!identity || key.Open(kKernelRecordKey, true) != CRegistry::Status::Ok) return false;
    for (const std::string& name : key.Names()) {
        const auto recorded = RecordedPid(name);
        // A record whose number now belongs to another process is dropped too. The entry of `pid`
        // itself is skipped because Set below overwrites it.
        if (recorded && *recorded != pid && !IsRecordedKernel(*recorded)) key.Delete(name);
    }
    return key.Set(RecordName(pid), *identity) == CRegistry::Status::Ok;
}

bool IsRecordedKernel(platform::ProcessId pid) {
    CRegistry key;
    if (key.Open(kKernelRecordKey) != CRegistry::Status::Ok) return false;
    const auto recorded = key.Get(RecordName(pid));
    // The first test matters: a missing record and an unreadable identity are both empty and would
    // compare equal.
    return recorded && recorded == Identity(pid);
}

bool MayEndAsKernel(platform::ProcessId pid, const std::string& kernelProgram) {
    return IsKernelProcess(pid, kernelProgram) && IsRecordedKernel(pid);
}

bool EndKernel(const Home& home) {
    const auto pid = ReadKernelPid(home.File(kKernelPidFile));
    if (!pid) return false;
    const std::string kernel = home.File(kKernelProgram);
    return platform::EndProcessIf(*pid, [&](platform::ProcessId p) { return MayEndAsKernel(p, kernel); });
}

}  // namespace tovira::drovan
