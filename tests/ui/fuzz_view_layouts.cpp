// pviews.cfg from arbitrary bytes: the layouts read are closed up, each has a used entry and a
// name, and what is read writes back to a whole file that reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/ViewLayouts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tovira::ui::ViewLayouts;
    ViewLayouts layouts;
    layouts.Decode(std::string_view(reinterpret_cast<const char*>(data), size), "View");
    if (layouts.Count() < 0 || layouts.Count() > ViewLayouts::kLayouts) __builtin_trap();
    for (int i = 0; i < ViewLayouts::kLayouts; ++i) {
        const bool held = i < layouts.Count();
        if (held != !layouts.Name(i).empty()) __builtin_trap();
        if (held != (ViewLayouts::UsedEntries(layouts.At(i)) > 0)) __builtin_trap();
    }
    const std::string bytes = layouts.Encode();
    if (bytes.size() != static_cast<std::size_t>(ViewLayouts::kFileBytes)) __builtin_trap();
    ViewLayouts again;
    again.Decode(bytes, "View");
    if (again.Count() != layouts.Count()) __builtin_trap();
    for (int i = 0; i < layouts.Count(); ++i) {
        if (again.At(i) != layouts.At(i) || again.Name(i) != layouts.Name(i)) __builtin_trap();
    }
    return 0;
}
