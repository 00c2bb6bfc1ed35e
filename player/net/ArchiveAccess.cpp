#include "net/ArchiveAccess.h"

#include "platform/Find.h"

namespace tovira {

std::optional<int> SlotOfVideoName(const std::string& name) {
    const auto dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || dot > 3 || !platform::MatchesPattern("*.vid", name) ||
        name.size() != dot + 4) {
        return std::nullopt;
    }
    if (dot > 1 && name[0] == '0') return std::nullopt;  // the recorder writes no leading zeros
    int slot = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        slot = slot * 10 + (name[i] - '0');
    }
    if (slot >= archive::kSlotsPerDay) return std::nullopt;
    return slot;
}

std::vector<ListedEntry> LocalArchiveAccess::List(const std::string& pathPattern) {
    std::vector<ListedEntry> entries;
    platform::FindFile find;
    for (bool more = find.First(pathPattern); more; more = find.Next()) {
        const platform::FindEntry& e = find.Entry();
        entries.push_back({e.name, e.isFolder, e.size});
    }
    return entries;
}

ArchiveAccess::SlotTable LocalArchiveAccess::SlotPresence(const std::string& cameraFolder) {
    // One listing instead of 720 existence tests.
    SlotTable table {};
    for (const ListedEntry& entry : List(archive::JoinPath(cameraFolder, "*.vid"))) {
        if (entry.isFolder) continue;
        if (const auto slot = SlotOfVideoName(entry.name)) table[static_cast<std::size_t>(*slot)] = 1;
    }
    return table;
}

ArchiveAccess::CameraTable LocalArchiveAccess::CamerasPresent(const std::string& dayFolder) {
    CameraTable table {};
    for (int camera = 0; camera < archive::kCameras; ++camera) {
        const std::string pattern = archive::JoinPath(archive::CameraFolder(dayFolder, camera), "*.vid");
        table[static_cast<std::size_t>(camera)] = platform::Exists(pattern) ? 1 : 0;
    }
    return table;
}

}  // namespace tovira
