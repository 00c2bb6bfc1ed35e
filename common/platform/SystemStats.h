#pragma once
// How busy the machine and this process are: processor times, the resident set and disk space.
// The parsers take the text of /proc files as it was read and trust nothing in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovira::platform {

// This process's processor times, in 100 ns units.
struct ProcessCpuTimes {
    std::uint64_t user = 0, kernel = 0;
};

// The whole system's processor times summed over all processors, in clock ticks; `total`
// counts every state, so a share is a difference over the difference of `total`.
struct SystemCpuTimes {
    std::uint64_t idle = 0, user = 0, kernel = 0, total = 0;
};

struct DiskSpace {
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;       // free for everyone (what the percentage counts)
    std::uint64_t availableBytes = 0;  // free for this user
};

struct ProcessMemory {
    std::uint64_t pageFaults = 0;
    std::uint64_t workingSetBytes = 0;
    std::uint64_t peakWorkingSetBytes = 0;
};

// The aggregate "cpu" line of /proc/stat; at least user, nice, system and idle must be there.
// Guest times are already part of user time and are not counted again.
std::optional<SystemCpuTimes> ParseProcStat(std::string_view text);
// The resident page count, the second number of /proc/self/statm.
std::optional<std::uint64_t> ParseStatmResidentPages(std::string_view text);

std::optional<ProcessCpuTimes> ReadProcessCpuTimes();
std::optional<SystemCpuTimes> ReadSystemCpuTimes();
std::optional<ProcessMemory> ReadProcessMemory();
std::optional<DiskSpace> QueryDiskSpace(const std::string& path);
// Processors online; at least 1.
int ProcessorCount();
// A monotonic clock in 100 ns units.
std::int64_t MonotonicTicks100ns();

}  // namespace tovira::platform
