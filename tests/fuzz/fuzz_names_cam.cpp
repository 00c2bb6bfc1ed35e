// names.cam from arbitrary bytes: no line may reach past the line buffer or the table.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ArchiveFormat.h"
#include "Cp1251.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto names = tovira::archive::ParseNamesCam(std::span<const std::uint8_t>(data, size));
    for (const auto& name : names.names) {
        if (name && name->size() > tovira::archive::kMaxNameLine - 2) __builtin_trap();
        if (name) (void)tovira::Cp1251::ToUtf8(*name);
    }
    return 0;
}
