/*
 * Works out where a server's cached slots lie, which names may stand for a date there, and how
 * much disk space is left for them.
 */
#include "net/CacheFolders.h"

#include <cstdio>
#include <filesystem>

#include "ArchiveFormat.h"
#include "platform/Socket.h"
#include "platform/SystemStats.h"

namespace tovira {

std::string DottedAddress(const std::array<std::uint8_t, 4>& address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) +
           "." + std::to_string(address[3]);
}

std::string ServerCacheFolder(const std::string& cacheBase, std::string_view dotted) {
    const auto address = platform::ParseIPv4(dotted);
    // Without a chosen base there is no cache folder: never one relative to wherever we run.
    if (!address || cacheBase.empty()) return {};
    // Eight digits and the terminating zero.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", *address);
    // The same folder the engine caches into (CStorage::SetupNetwork).
    return archive::JoinPath(archive::JoinPath(cacheBase, "Temp"), hex);
}

bool IsCachedDateName(std::string_view name) {
    return name.size() == 10 && name[0] >= '0' && name[0] <= '9' &&
           name.find_first_of("/\\") == std::string_view::npos;
}

std::uint64_t FreeMegabytes(const std::string& folder) {
    if (folder.empty()) return 0;
    // Climbs to the nearest existing parent. A relative name such as "cache" that does not exist
    // ends as an empty path, and the current folder is asked instead.
    std::filesystem::path path(folder);
    std::error_code error;
    while (!std::filesystem::exists(path, error) && path.has_relative_path()) path = path.parent_path();
    const auto space = platform::QueryDiskSpace(path.empty() ? std::string(".") : path.string());
    // Each division rounds down: 1572864 bytes, one and a half megabytes, count as 1.
    return space ? space->availableBytes / 1024 / 1024 : 0;
}

}  // namespace tovira
