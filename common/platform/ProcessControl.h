#pragma once
// Starting programs that live on their own, collecting them when they end, and ending a process
// named by its number only after checking what it runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::platform {

using ProcessId = int;

ProcessId CurrentProcessId();

// This process's environment, one "NAME=value" entry each.
std::vector<std::string> CurrentEnvironment();

// Starts the program file `path` with `argv` (argv[0] included) and `environment`, in the
// current folder, in a session of its own (a terminal's or the service's stop signal is not
// its stop signal), with default signal dispositions, an empty signal mask and only the standard
// descriptors inherited. The PID, or nullopt when it could not be started. The caller collects it
// with ReapIfEnded.
std::optional<ProcessId> StartProgram(const std::string& path, const std::vector<std::string>& argv,
                                      const std::vector<std::string>& environment);

// Collects the child `pid` without waiting; true when it has ended (or is no child of ours).
bool ReapIfEnded(ProcessId pid);

// What /proc tells of a process: the path of its executable (with the " (deleted)" mark of a
// replaced file removed) and its arguments; nullopt when they cannot be read.
std::optional<std::string> ProcessExecutable(ProcessId pid);
std::optional<std::vector<std::string>> ProcessCommandLine(ProcessId pid);

// When a process started, in clock ticks since the system booted (the 22nd field of
// /proc/PID/stat): with the number it tells one process from a later one given the same number.
std::optional<std::uint64_t> ProcessStartTime(ProcessId pid);
// The start time in the text of a /proc/PID/stat file.
std::optional<std::uint64_t> ParseProcessStartTime(std::string_view stat);

// The system's boot identifier: start times count from that boot.
std::optional<std::string> BootId();

// Ends `pid` at once (SIGKILL) when `check(pid)` holds. The process is held by a descriptor from
// before the check until the signal, so a number that is reused in between is never signalled.
// False when it was not signalled.
bool EndProcessIf(ProcessId pid, const std::function<bool(ProcessId)>& check);

}  // namespace tovira::platform
