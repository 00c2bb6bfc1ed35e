#pragma once
// The recorder kernel as the supervisor sees it: its process identifier in "kernel.pid", the
// record of the kernels drovan started, and the guard that lets only such a kernel be ended by
// that number.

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

// The kernels drovan started, kept in their own key so that a later drovan, and the removal of the
// service, know them too: a value "Kernel<PID>" each, holding the boot, the start time and the
// executable of that process, which tell it from any later process given the same number.
inline constexpr std::string_view kKernelRecordKey = "HKEY_LOCAL_MACHINE\\Software\\Velmaro\\Drovan";

// Records `pid`, just started from the kernel's program, and drops the records of kernels that
// have ended; false when it could not be recorded.
bool RecordKernel(platform::ProcessId pid);
// True when `pid` is the very process RecordKernel recorded under that number.
bool IsRecordedKernel(platform::ProcessId pid);

// The guard of EndKernel: a recorded kernel that still runs `kernelProgram`. A process that only
// runs the same file (a symbolic link's target, say) is not the kernel.
bool MayEndAsKernel(platform::ProcessId pid, const std::string& kernelProgram);

// Ends the process named by the home folder's "kernel.pid" (SIGKILL) when the guard lets it;
// false when nothing was ended. The file is left as it is.
bool EndKernel(const Home& home);

}  // namespace tovira::drovan
