// Index and frame-header records from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ArchiveFormat.h"

// Feeds the same bytes to the index parser and, given at least eight, to the frame-header parser,
// trapping on a wrong record count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto records = tovira::archive::ParseIndex(bytes);
    // A trailing partial record is dropped: 17 bytes must give 2.
    if (records.size() != size / 8) __builtin_trap();
    for (const auto& r : records) (void)tovira::archive::SlotOfFrame(r.frame);
    if (size >= 8) {
        const auto header = tovira::archive::ParseFrameHeader(bytes.first<8>());
        (void)tovira::archive::IsShowableLength(header.length);
    }
    return 0;
}
