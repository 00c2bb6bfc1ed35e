// Language files from arbitrary bytes: at most 1000 entries, none longer than the line limit
// allows once decoded, and no line end left in an entry.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "LanguageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tovira::ui::LanguageFiles;
    using tovira::ui::TextTable;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    TextTable table;
    if (!LanguageFiles::Parse(in, table)) __builtin_trap();
    for (int k = 0; k < TextTable::kEntries; ++k) {
        const std::string& entry = table.Entry(tovira::TextId{k});
        // Each Windows-1251 byte becomes at most three UTF-8 bytes.
        if (entry.size() > 3 * LanguageFiles::kMaxLineBytes || entry.find('\n') != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
