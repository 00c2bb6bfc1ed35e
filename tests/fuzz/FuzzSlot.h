#pragma once
// One slot of camera 0 on 07-04-2005 below a temporary root made once per process, its index and
// video files written from fuzz input: the first two bytes say how much of the rest is the index.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzslot {

inline const std::string& Root() {
    static const std::string root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-archive-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::filesystem::create_directories(pattern + "/07-04-2005/cam0");
        return pattern;
    }();
    return root;
}

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
}

// Writes slot `slot`'s files; false when the input is too short to say anything.
inline bool WriteSlot(int slot, const std::uint8_t* data, std::size_t size) {
    if (size < 2) return false;
    const std::size_t indexSize = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    const std::string camera = Root() + "/07-04-2005/cam0/" + std::to_string(slot);
    WriteFile(camera + ".idx", data + 2, indexSize);
    WriteFile(camera + ".vid", data + 2 + indexSize, size - 2 - indexSize);
    return true;
}

}  // namespace fuzzslot
