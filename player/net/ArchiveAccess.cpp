/*
 * Lists folders on this machine's disks and turns what is found into tables of the slots and
 * cameras that have recordings.
 */
#include "net/ArchiveAccess.h"

#include "platform/Find.h"

namespace tovira {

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
    SlotTable table{};
    for (const ListedEntry& entry : List(archive::JoinPath(cameraFolder, "*.vid"))) {
        if (entry.isFolder) continue;
        // A file whose name gives no slot is passed over, so stray files leave the table
        // unchanged.
        if (const auto slot = archive::SlotOfFileName(entry.name, "vid"))
            table[static_cast<std::size_t>(*slot)] = 1;
    }
    return table;
}

ArchiveAccess::CameraTable LocalArchiveAccess::CamerasPresent(const std::string& dayFolder) {
    CameraTable table{};
    for (int camera = 0; camera < archive::kCameras; ++camera) {
        const std::string pattern = archive::JoinPath(archive::CameraFolder(dayFolder, camera), "*.vid");
        // Asks only whether something matches the pattern: one recording is enough, so no list of
        // the folder is built.
        table[static_cast<std::size_t>(camera)] = platform::Exists(pattern) ? 1 : 0;
    }
    return table;
}

}  // namespace tovira
