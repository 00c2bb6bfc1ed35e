// The reader of "kelmo.cfg", which a user can hand the player.
#include <cstddef>
#include <cstdint>

#include "net/ServerList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovira;
    const auto records = ParseServerList(std::span(data, size));
    if (records.size() != (size + wire::kServerRecordSize - 1) / wire::kServerRecordSize) __builtin_trap();
    for (const wire::ServerRecord& r : records) {
        // What was read writes back into one record of the same texts.
        const auto bytes = wire::EncodeServerRecord(r);
        const wire::ServerRecord back = wire::DecodeServerRecord(bytes);
        if (back.name != r.name || back.cacheFolder != r.cacheFolder || r.name.size() >= 512)
            __builtin_trap();
    }
    return 0;
}
