#include "net/RemoteArchiveAccess.h"

#include "Cp1251.h"

namespace tovira {

char RemoteArchiveAccess::SeparatorFor(const std::string& root) const {
    return root.find('\\') != std::string::npos && root.find('/') == std::string::npos ? '\\' : '/';
}

template <typename Query>
bool RemoteArchiveAccess::WithConnection(Query query) {
    std::lock_guard lock(mutex_);
    const bool wasConnected = find_.IsConnected();
    if (!wasConnected && !find_.Connect(server_)) return false;
    if (query(find_)) return true;
    // A failed exchange closes the connection (a request refused before sending does not). One
    // that had been idle may just have been dropped by the server; a fresh one that fails too
    // means the server is unavailable.
    if (!wasConnected || find_.IsConnected() || !find_.Connect(server_)) return false;
    return query(find_);
}

std::vector<ListedEntry> RemoteArchiveAccess::List(const std::string& pathPattern) {
    std::vector<ListedEntry> entries;
    WithConnection([&](CRemoteFind& find) {
        entries.clear();
        wire::DirEntry entry;
        if (find.FindFirst(pathPattern, entry) == -1) return find.IsConnected();  // nothing matches
        do {
            if (entries.size() == kMaxListed) break;
            entries.push_back(
                {Cp1251::ToUtf8(entry.name), (entry.attributes & wire::kAttributeFolder) != 0, entry.size});
        } while (find.FindNext(entry) != 0);
        if (find.IsConnected()) return true;
        entries.clear();
        return false;
    });
    return entries;
}

ArchiveAccess::SlotTable RemoteArchiveAccess::SlotPresence(const std::string& cameraFolder) {
    SlotTable table{};
    WithConnection([&](CRemoteFind& find) { return find.SlotPresence(cameraFolder, table); });
    return table;
}

ArchiveAccess::CameraTable RemoteArchiveAccess::CamerasPresent(const std::string& dayFolder) {
    CameraTable table{};
    WithConnection([&](CRemoteFind& find) { return find.CamerasWithRecordings(dayFolder, table); });
    return table;
}

}  // namespace tovira
