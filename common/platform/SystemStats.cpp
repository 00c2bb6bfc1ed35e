/*
 * Gathers processor, memory and disk figures from /proc, getrusage, statvfs and sysconf. The
 * readers of /proc fetch the text with ReadSmallFile and hand it to a parser, which walks it with
 * Numbers; the parsers touch no files and can be run on any text. A source that cannot be read or
 * parsed gives nullopt instead of zeros. Processor times are running totals, so a load figure
 * needs two samples and their difference.
 */
#include "platform/SystemStats.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>

namespace tovira::platform {
namespace {

// Reads unsigned decimal numbers separated by blanks from `text`, stopping at the end of the line.
class Numbers {
  public:
    explicit Numbers(std::string_view text) : text_(text) {}
    // Returns nullopt at the end of the line without moving past it, so later calls cannot stray
    // into the next line.
    std::optional<std::uint64_t> Next() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
        if (pos_ >= text_.size() || text_[pos_] == '\n') return std::nullopt;
        std::uint64_t value = 0;
        const char* begin = text_.data() + pos_;
        const char* end = text_.data() + text_.size();
        const auto [next, error] = std::from_chars(begin, end, value);
        // The number must end at a blank, a line end or the end of the text: "12x" is refused
        // whole, not read as 12. Overflow is refused too.
        if (error != std::errc() || (next != end && *next != ' ' && *next != '\t' && *next != '\n')) {
            pos_ = text_.size();  // not a number: nothing after it counts
            return std::nullopt;
        }
        pos_ += static_cast<std::size_t>(next - begin);
        return value;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Adds without wrapping: a sum too large for 64 bits stays at the maximum.
std::uint64_t Sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// Files in /proc report a size of 0, so a fixed buffer is read and then cut to the bytes that
// arrived. At most 4096 bytes are kept, enough for the parsers here, which use only the first
// line.
std::optional<std::string> ReadSmallFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(4096);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::uint64_t To100ns(const timeval& t) {
    // Seconds and microseconds to 100 ns units: 2 s and 5 us give 20,000,050.
    return static_cast<std::uint64_t>(t.tv_sec) * 10'000'000u + static_cast<std::uint64_t>(t.tv_usec) * 10u;
}

}  // namespace

std::optional<SystemCpuTimes> ParseProcStat(std::string_view text) {
    // The aggregate line comes first: "cpu" and a blank, unlike the per-processor "cpu0".
    if (text.size() < 4 || text.substr(0, 3) != "cpu" || (text[3] != ' ' && text[3] != '\t'))
        return std::nullopt;
    Numbers numbers(text.substr(3));
    // user nice system idle iowait irq softirq steal
    std::array<std::uint64_t, 8> v{};
    std::size_t count = 0;
    while (count < v.size()) {
        const auto n = numbers.Next();
        if (!n) break;
        v[count++] = *n;
    }
    // Older kernels list fewer columns; those absent stay 0 in `v`, but the first four are
    // required.
    if (count < 4) return std::nullopt;
    SystemCpuTimes times;
    times.user = Sum(v[0], v[1]);
    // Interrupt time counts as kernel time and iowait as idle, while steal goes into the total
    // only. "cpu 100 5 30 800 10 2 3 0" gives user 105, kernel 35, idle 810 and total 950.
    times.kernel = Sum(Sum(v[2], v[5]), v[6]);
    times.idle = Sum(v[3], v[4]);
    for (std::size_t i = 0; i < count; ++i) times.total = Sum(times.total, v[i]);
    return times;
}

std::optional<std::uint64_t> ParseStatmResidentPages(std::string_view text) {
    Numbers numbers(text);
    // The first number, the total program size, is read only to step over it.
    if (!numbers.Next()) return std::nullopt;
    return numbers.Next();
}

std::optional<ProcessCpuTimes> ReadProcessCpuTimes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
    return ProcessCpuTimes{To100ns(usage.ru_utime), To100ns(usage.ru_stime)};
}

std::optional<SystemCpuTimes> ReadSystemCpuTimes() {
    const auto text = ReadSmallFile("/proc/stat");
    if (!text) return std::nullopt;
    return ParseProcStat(*text);
}

std::optional<ProcessMemory> ReadProcessMemory() {
    const auto text = ReadSmallFile("/proc/self/statm");
    if (!text) return std::nullopt;
    const auto pages = ParseStatmResidentPages(*text);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!pages || pageSize <= 0) return std::nullopt;
    ProcessMemory memory;
    memory.workingSetBytes = *pages * static_cast<std::uint64_t>(pageSize);
    rusage usage{};
    // A failure here leaves the fault count and the peak at 0, while the resident size is still
    // returned.
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        memory.pageFaults =
            static_cast<std::uint64_t>(usage.ru_minflt) + static_cast<std::uint64_t>(usage.ru_majflt);
        memory.peakWorkingSetBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;  // kilobytes
    }
    return memory;
}

std::optional<DiskSpace> QueryDiskSpace(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    const auto unit = static_cast<std::uint64_t>(vfs.f_frsize);
    // f_bfree includes blocks reserved for the superuser and f_bavail does not, so the two can
    // differ.
    return DiskSpace{static_cast<std::uint64_t>(vfs.f_blocks) * unit,
                     static_cast<std::uint64_t>(vfs.f_bfree) * unit,
                     static_cast<std::uint64_t>(vfs.f_bavail) * unit};
}

int ProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

std::int64_t MonotonicTicks100ns() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

}  // namespace tovira::platform
