// /proc/stat and /proc/self/statm text from arbitrary bytes: the parsers never read past the
// text, and whatever they accept is self-consistent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/SystemStats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto times = tovira::platform::ParseProcStat(text)) {
        if (times->idle > times->total || times->user > times->total || times->kernel > times->total) {
            __builtin_trap();
        }
    }
    (void)tovira::platform::ParseStatmResidentPages(text);
    return 0;
}
