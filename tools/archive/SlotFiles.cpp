/*
 * Opens slot files for a command, through the local slot cache when the archive is a server and a
 * cache folder was given, and straight from the archive otherwise. Open asks CachedFolder whether
 * the cache may serve this day folder, has the slot copied if it is not cached yet, and falls back
 * to the archive's own file when any of that fails. The reader, the cache and the per-date members
 * must agree on one date, which CachedFolder switches for all of them.
 */
#include "SlotFiles.h"

#include <cstring>

#include "Commands.h"
#include "Play.h"
#include "net/RemoteArchiveAccess.h"
#include "platform/Tree.h"

namespace tovira::tool {

SlotFiles::SlotFiles(ArchiveReader& reader, const Args& args) : reader_(reader) {
    const auto base = args.Get("cache");
    const auto* remote = dynamic_cast<const RemoteArchiveAccess*>(&reader.Access());
    // cache_ then stays null, and Open skips its cache branch.
    if (!base || !remote) return;
    serverFolder_ = SlotCache::ServerFolder(*base, remote->Server());
    if (!platform::MakeFolders(serverFolder_)) throw Failure{"cannot create the cache folder " + *base};
    log_.Open(LogBase(), "Tovira");
    SlotCache::Engine engine;
    engine.access = [this]() -> ArchiveAccess& { return reader_.Access(); };
    engine.dateCacheFolder = [this] { return dateFolder_; };
    engine.dayFolderPath = [this](int folder) {
        return reader_.DateFolders()[static_cast<std::size_t>(folder)]->path;
    };
    engine.separator = [this](int folder) {
        return reader_.Separator(*reader_.DateFolders()[static_cast<std::size_t>(folder)]);
    };
    // Only CopyCameraSlot is used: no caching thread asks for neighbours.
    engine.folderOfSlot = [](int, int) { return -1; };
    engine.isShown = [](int) { return false; };
    engine.hasSlot = [](int, int) { return false; };
    engine.findNextSlot = [](int, Direction) { return -1; };
    cache_ = std::make_unique<SlotCache>(log_, std::move(engine));
    cache_->SetCacheCapacity(SlotCache::kMaxCapacity);
}

SlotFiles::~SlotFiles() = default;

int SlotFiles::CachedFolder(const DayFolder& day, int camera, int slot) {
    // A new date drops what was learnt about the old one. SelectDate comes before SlotPresence and
    // DateFolders are asked, and dateFolder_ is set before ScanCache, since the cache gets its
    // folder from it. Nothing else may select another date on this reader between calls: only
    // date_ tells whether to select again.
    if (day.name != date_) {
        date_ = day.name;
        reader_.SelectDate(date_);
        dateFolder_ = archive::JoinPath(serverFolder_, date_);
        if (!platform::MakeFolders(dateFolder_)) dateFolder_.clear();  // then nothing is cached
        presence_.clear();
        scanned_.reset();
    }
    auto found = presence_.find(camera);
    if (found == presence_.end()) found = presence_.emplace(camera, reader_.SlotPresence(camera)).first;
    if (!scanned_.test(static_cast<std::size_t>(camera))) {
        cache_->ScanCache(camera);
        scanned_.set(static_cast<std::size_t>(camera));
    }
    const std::uint8_t at = found->second[static_cast<std::size_t>(slot)];
    const auto& folders = reader_.DateFolders();
    // Presence holds 0 for no folder, else the folder's number counted from 1: 2 means folders[1]
    // and returns 1. Addresses are compared, so `day` must be the reader's own object; a copy
    // gives -1.
    return at != 0 && at <= folders.size() && folders[at - 1u] == &day ? at - 1 : -1;
}

bool SlotFiles::Open(CRemoteFile& file, const DayFolder& day, int camera, int slot, const char* extension) {
    if (cache_ && camera >= 0 && camera < archive::kCameras && slot >= 0 && slot < archive::kSlotsPerDay) {
        const int folder = CachedFolder(day, camera, slot);
        if (folder >= 0 && !cache_->IsSlotCached(camera, slot)) {
            cache_->CopyCameraSlot(camera, slot, folder, "tovira-archive");
        }
        // Asked again because the copy may have left the slot uncached.
        if (folder >= 0 && cache_->IsSlotCached(camera, slot)) {
            file.SetSource(FileSource::Disk());
            if (file.Open(cache_->CachedPath(camera, slot, extension), CRemoteFile::kModeShareReadWrite, 0)) {
                return true;
            }
        }
    }
    const char separator = reader_.Separator(day);
    return reader_.OpenFile(file, std::strcmp(extension, "vid") == 0
                                      ? archive::VideoPath(day.path, camera, slot, separator)
                                      : archive::IndexPath(day.path, camera, slot, separator));
}

std::optional<std::vector<archive::IndexRecord>> SlotFiles::ReadIndex(const DayFolder& day, int camera,
                                                                      int slot) {
    CRemoteFile file;
    if (!Open(file, day, camera, slot, "idx")) return std::nullopt;
    return ReadIndexFile(file);
}

}  // namespace tovira::tool
