// tovira.cfg from arbitrary bytes: a file is read whole or not at all, and what is read writes
// back to the same bytes or to values within their ranges.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/FrameSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tovira::ui::FrameSettings;
    using tovira::ui::SettingsFile;
    const auto read = SettingsFile::Decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read) return 0;
    if (read->layout < -1 || read->bottomHeight < 0 || read->language < 0) __builtin_trap();
    for (const FrameSettings::Cell& cell : read->cells) {
        if (cell.camera < -1 || cell.camera >= FrameSettings::kCells) __builtin_trap();
        if (cell.rect.IsSet() && (cell.rect.right > 17 || cell.rect.bottom > 12)) __builtin_trap();
    }
    if (SettingsFile::Decode(SettingsFile::Encode(*read, FrameSettings::kCells)) != read) __builtin_trap();
    return 0;
}
