// Decoders of what a server (or a kelmo.cfg someone edited) hands the player.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Wire.h"

namespace {

// Gives the decoder exactly N bytes: longer input is cut, shorter input keeps the zeros behind it.
// The copy is a heap block of its own, so a memory checker can notice a read past the record.
template <std::size_t N, typename Decode>
void Fixed(const std::uint8_t* data, std::size_t size, Decode decode) {
    std::vector<std::uint8_t> bytes(N, 0);
    for (std::size_t i = 0; i < size && i < N; ++i) bytes[i] = data[i];
    decode(std::span<const std::uint8_t, N>(bytes.data(), N));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovira::wire;
    // The selector below needs one byte; this also keeps --size from wrapping below zero.
    if (size == 0) return 0;
    // The first byte picks the decoder, the rest is the record (short input is zero-filled).
    const std::uint8_t which = data[0] % 3;
    ++data;
    --size;
    switch (which) {
        case 0:
            Fixed<kAuthReplySize>(data, size, [](auto bytes) {
                const AuthReply reply = DecodeAuthReply(bytes);
                // The count comes from the input and can be anything, but the record has only 255
                // slots.
                if (reply.roots.size() > 255) __builtin_trap();
                for (const auto& root : reply.roots) {
                    // A slot without a NUL may be used to its last byte, so only a longer text is
                    // an error.
                    if (root.size() > kRootSlotSize) __builtin_trap();
                }
            });
            break;
        case 1:
            Fixed<kDirEntrySize>(data, size, [](auto bytes) {
                const DirEntry entry = DecodeDirEntry(bytes);
                if (entry.name.size() > 260 || entry.shortName.size() > 14) __builtin_trap();
            });
            break;
        // The remainder of 3 leaves just 2 for this case.
        default:
            Fixed<kServerRecordSize>(data, size, [](auto bytes) {
                const ServerRecord record = DecodeServerRecord(bytes);
                if (record.name.size() > 512 || record.cacheFolder.size() > 512) __builtin_trap();
            });
            break;
    }
    return 0;
}
