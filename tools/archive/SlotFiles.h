#pragma once
// The slot files the commands read: straight from the archive, or, with --server and --cache, as
// the player reads them, through its local cache of the server's slots (copied there first).

#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Args.h"
#include "Log.h"
#include "engine/ArchiveReader.h"
#include "engine/SlotCache.h"

namespace tovira::tool {

class SlotFiles {
  public:
    // Caches when `args` has --cache; `reader` reads the server the source options name. Throws
    // Failure when the cache folder cannot be made.
    SlotFiles(ArchiveReader& reader, const Args& args);
    ~SlotFiles();
    SlotFiles(const SlotFiles&) = delete;
    SlotFiles& operator=(const SlotFiles&) = delete;

    // Opens the slot's "vid" or "idx" file of `day`: the cached copy when the slot is the one the
    // date's presence takes from `day` and it is (or now gets) cached, else the archive's own.
    bool Open(CRemoteFile& file, const DayFolder& day, int camera, int slot, const char* extension);
    std::optional<std::vector<archive::IndexRecord>> ReadIndex(const DayFolder& day, int camera, int slot);

  private:
    // Index among the date's folders of `day` when the slot is read from it, else -1.
    int CachedFolder(const DayFolder& day, int camera, int slot);

    ArchiveReader& reader_;
    CLog log_;
    std::string serverFolder_;
    std::unique_ptr<SlotCache> cache_;
    // Of the date the cache works on now.
    std::string date_, dateFolder_;
    std::map<int, std::array<std::uint8_t, archive::kSlotsPerDay>> presence_;
    std::bitset<archive::kCameras> scanned_;
};

}  // namespace tovira::tool
