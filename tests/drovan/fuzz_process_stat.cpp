// /proc/PID/stat text from arbitrary bytes (a process chooses its own name): the start-time parser
// never reads past the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ProcessControl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of its own, so that a read past the end is seen.
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)tovira::platform::ParseProcessStartTime(text);
    return 0;
}
