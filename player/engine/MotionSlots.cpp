// The motion search reads slots through the same paths as playback: the cache of a server's
// slots, the local archive, or the server itself.

#include "engine/MotionSlots.h"

#include "engine/Storage.h"

namespace tovira::motion {

// The slot's files are looked for in the cache first and in the archive folder second; false means
// no recording or a failed open.
bool OpenSlotFile(CStorage& storage, bool caching, const std::vector<Folder>& folders, std::uint8_t presence,
                  int camera, int slot, bool video, CRemoteFile& file) {
    const char* extension = video ? "vid" : "idx";
    // The cached copy is a local file whatever source `file` had before, so the source is set to
    // disk ahead of the open.
    if (caching && storage.IsSlotCached(camera, slot)) {
        file.SetSource(FileSource::Disk());
        return file.Open(storage.Cache().CachedPath(camera, slot, extension),
                         CRemoteFile::kModeShareReadWrite, 0);
    }
    // With two folders, `presence` 1 and 2 give folders[0] and folders[1]; 3 is refused before it
    // can index past the end.
    if (presence == 0 || presence > folders.size()) return false;
    const Folder& folder = folders[presence - 1u];
    return storage.Reader().OpenFile(file,
                                     video ? archive::VideoPath(folder.path, camera, slot, folder.separator)
                                           : archive::IndexPath(folder.path, camera, slot, folder.separator));
}

std::optional<std::int64_t> IndexPosition(CRemoteFile& index, std::int32_t frame, bool atOrBefore) {
    const auto records = ReadIndexFile(index);
    if (!records) return std::nullopt;
    std::optional<std::int64_t> found;
    // Both early exits need records in rising frame order. With frames 10, 20 and 30 and `frame`
    // 25, the default search returns at 30, while `atOrBefore` keeps 20 and breaks at 30.
    for (const archive::IndexRecord& r : *records) {
        if (r.position < 0) continue;
        if (atOrBefore) {
            if (r.frame <= frame) found = r.position;
            if (r.frame >= frame) break;
        } else if (r.frame >= frame) {
            return r.position;
        }
    }
    return found;
}

}  // namespace tovira::motion
