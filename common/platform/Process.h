#pragma once
// Processes: the program's own path, running a helper program to its end, and ending at once.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tovira::platform {

// The absolute path of the running executable; empty when the system does not tell.
std::string SelfExecutablePath();

// Runs `argv` (argv[0] looked up in PATH) with the default signal dispositions and an empty
// signal mask, waits at most `timeout` and returns its exit code; nullopt when it could not be
// started, was ended by a signal or ran over time (then it is killed).
std::optional<int> RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// True when the system was booted with systemd as its service manager.
bool SystemdBooted();

// Flushes standard output and ends the process with `code` without running destructors, so that
// threads still serving cannot race the teardown of the objects they use.
[[noreturn]] void ExitProcessNow(int code);

// Raises the soft limit of open descriptors to the hard limit (a server holds two per connection).
void RaiseOpenFileLimit();

}  // namespace tovira::platform
