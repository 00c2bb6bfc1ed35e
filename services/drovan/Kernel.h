#pragma once
// The recorder kernel as the supervisor sees it: its process identifier in "kernel.pid", and the
// guard that lets only the kernel's own program be ended by that number.

#include <cstdint>
#include <optional>
#include <string>

#include "Home.h"
#include "platform/ProcessControl.h"

namespace tovira::drovan {

inline constexpr std::string_view kKernelProgram = "Kernel.exe";
inline constexpr std::string_view kKernelPidFile = "kernel.pid";

// The first 4 bytes of `pidFile` as a little-endian signed number; nullopt when the file is no
// regular file, cannot be read or is shorter.
std::optional<std::int32_t> ReadKernelPid(const std::string& pidFile);

// True only for a process that may be ended as the kernel: not 0, 1, a negative number (a process
// group to kill()) or this process, and running `kernelProgram` (an absolute path): its executable
// is that file, or, for a script, its interpreter runs that file as the kernel would have exec'd it.
// When /proc does not show the executable, the command line stands in for it.
bool IsKernelProcess(platform::ProcessId pid, const std::string& kernelProgram);

// Ends the process named by the home folder's "kernel.pid" (SIGKILL) when the guard lets it;
// false when nothing was ended. The file is left as it is.
bool EndKernel(const Home& home);

}  // namespace tovira::drovan
