// SlotCache: the local copies of a remote archive's slots.

#include "engine/SlotCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "net/ArchiveAccess.h"
#include "net/RemoteFile.h"
#include "platform/File.h"
#include "platform/Find.h"
#include "platform/Socket.h"
#include "platform/System.h"
#include "platform/Tree.h"

namespace tovira {
namespace {

// The marks kept in state_ for a camera's slot. A slot marked cached also stands in that camera's
// ring, so whoever changes one must change the other under the same hold of mutex_.
constexpr std::uint8_t kCached = 2;
constexpr std::uint8_t kNotCached = 0;

bool ValidCamera(int camera) {
    return camera >= 0 && camera < archive::kCameras;
}
bool ValidSlot(int slot) {
    return slot >= 0 && slot < archive::kSlotsPerDay;
}
std::size_t At(int index) {
    return static_cast<std::size_t>(index);
}

// Gives an empty path for an empty folder, a number out of range or an extension other than vid
// and idx. Local copies use the default separator; server paths are built elsewhere with the
// separator of their own folder.
std::string LocalPath(const std::string& folder, int camera, int slot, const char* extension) {
    if (folder.empty() || !ValidCamera(camera) || !ValidSlot(slot)) return {};
    if (std::strcmp(extension, "vid") == 0) return archive::VideoPath(folder, camera, slot);
    if (std::strcmp(extension, "idx") == 0) return archive::IndexPath(folder, camera, slot);
    return {};
}

const char* const kFound = "найден файл ";

}  // namespace

// The log texts of one direction of the caching thread.
struct SlotCache::NeighbourTexts {
    // What the caller appends differs by field: the slot after `start`, the server path and camera
    // after `notFound`, the local target path after `access`, and the server path after the two
    // texts for refused access.
    const char* start;
    const char* notFound;
    const char* access;
    const char* noVideoAccess;
    const char* noIndexAccess;
    const char* success;  // followed by the slot, then " прошло УСПЕШНО"
    const char* failure;  // followed by the slot, then " ПРОВАЛИЛОСЬ"
};

// One copier's hold on a camera's slot: waits while another copier holds it, and on leaving
// deletes what it did not commit and lets the next copier in.
class SlotCache::Claim {
  public:
    // The mark in copying_ reserves the slot, so mutex_ need not be held during the long network
    // copy. The table is moved to this claim's folder before the state is tested, because a mark
    // left from another date would say nothing about these files. A copier that waited for a
    // successful one finds the slot cached here and leaves without a hold.
    Claim(SlotCache& cache, int camera, int slot, std::string folder)
        : cache_(cache), camera_(camera), slot_(slot), folder_(std::move(folder)) {
        std::unique_lock lock(cache_.mutex_);
        cache_.copyDone_.wait(lock, [&] { return !cache_.copying_[At(camera_)][At(slot_)]; });
        cache_.FollowFolder(camera_, folder_);
        if (cache_.state_[At(camera_)][At(slot_)] == kCached) return;
        cache_.copying_[At(camera_)][At(slot_)] = true;
        held_ = true;
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    // A claim without a hold must touch nothing, as the temporary files and the copying mark may
    // belong to another copier. With a hold, every way out of the copying code, early returns
    // included, ends here and wakes the waiters.
    ~Claim() {
        if (!held_) return;
        if (!committed_) {
            // Before letting go: the next copier writes the same temporary names.
            platform::DeleteFile(TempPath("vid"));
            platform::DeleteFile(TempPath("idx"));
        }
        std::lock_guard lock(cache_.mutex_);
        cache_.copying_[At(camera_)][At(slot_)] = false;
        cache_.copyDone_.notify_all();
    }

    // False when the slot was cached by the time it was claimed: nothing to copy.
    bool Held() const { return held_; }
    int Camera() const { return camera_; }
    std::string Path(const char* extension) const { return LocalPath(folder_, camera_, slot_, extension); }
    // The suffix is added to the final path, so the rename in Commit stays within one folder, and
    // ScanCache, which looks for the final names, does not take an unfinished copy for a cached
    // slot.
    std::string TempPath(const char* extension) const { return Path(extension) + kPartSuffix; }
    std::string CameraFolder() const { return archive::CameraFolder(folder_, camera_); }

    // Puts both whole files in place (the index first: a video name on disk then always has its
    // index beside it) and records the slot, in one step towards eviction and ScanCache.
    bool Commit() {
        std::lock_guard lock(cache_.mutex_);
        if (!platform::RenameFile(TempPath("idx"), Path("idx")) ||
            !platform::RenameFile(TempPath("vid"), Path("vid"))) {
            return false;
        }
        committed_ = true;
        // The table may have moved to another date during the copy. The files then stay on disk in
        // their own folder but get no ring entry, since a later eviction would look for them under
        // the wrong date; a scan of their folder can pick them up.
        if (cache_.tableFolder_[At(camera_)] == folder_) cache_.RegisterLocked(camera_, slot_, folder_);
        return true;
    }

  private:
    SlotCache& cache_;
    const int camera_, slot_;
    const std::string folder_;
    bool held_ = false;
    bool committed_ = false;
};

SlotCache::SlotCache(CLog& log, Engine engine) : log_(log), engine_(std::move(engine)) {
    // Slot 0 is a real slot, so an empty ring place is marked -1.
    for (auto& ring : ring_) ring.fill(-1);
}

SlotCache::~SlotCache() {
    // The caching thread works on this object through a captured pointer, so it must have ended
    // before the members go.
    StopCaching();
}

void SlotCache::SetCacheCapacity(int slots) {
    // A negative number would become a huge size in At, so it is raised to 0 here. Capacity 0
    // switches caching off, and the loop below then deletes every slot the rings hold.
    const int capacity = std::clamp(slots, 0, kMaxCapacity);
    std::lock_guard lock(mutex_);
    // Each ring is laid out again, oldest first, so that no position lies past the new capacity.
    for (int c = 0; c < archive::kCameras; ++c) {
        auto& ring = ring_[At(c)];
        const int old = capacity_;
        std::vector<int> kept;  // oldest first
        // ringPosition_ is the newest entry, so the walk starts one place after it, at the oldest.
        // With capacity 4, ring 5, 6, 3, 4 and position 1, it collects 3, 4, 5, 6. An old capacity
        // of 0 skips the loop and with it the division by zero.
        for (int i = 1; i <= old; ++i) {
            const int entry = ring[At((ringPosition_[At(c)] + i) % old)];
            if (entry >= 0) kept.push_back(entry);
        }
        // Going on with 3, 4, 5, 6 and a new capacity of 2, the excess is 2: slots 3 and 4 lose
        // their files and their marks, and 5 and 6 move to the front of the ring.
        const std::size_t excess = kept.size() > At(capacity) ? kept.size() - At(capacity) : 0;
        for (std::size_t i = 0; i < excess; ++i) {
            DeleteSlotFiles(tableFolder_[At(c)], c, kept[i]);
            state_[At(c)][At(kept[i])] = kNotCached;
        }
        ring.fill(-1);
        std::copy(kept.begin() + static_cast<std::ptrdiff_t>(excess), kept.end(), ring.begin());
        // Points at the newest kept entry again, 1 in the example, so the next registration wraps
        // to place 0 and replaces slot 5, the oldest. With nothing kept the position is 0 rather
        // than -1.
        ringPosition_[At(c)] = std::max(0, static_cast<int>(kept.size() - excess) - 1);
    }
    // Stored after the loop, because each pass needs the old capacity to walk its ring.
    capacity_ = capacity;
}

bool SlotCache::IsSlotCached(int camera, int slot) const {
    if (!ValidCamera(camera) || !ValidSlot(slot)) return false;
    const std::string folder = engine_.dateCacheFolder();
    std::lock_guard lock(mutex_);
    // The table may still describe another date's folder, whose marks say nothing about this one,
    // so the folders must match too. The table is left as it is; the copying and registering
    // methods move it.
    return tableFolder_[At(camera)] == folder && state_[At(camera)][At(slot)] == kCached;
}

void SlotCache::RegisterCachedSlot(int camera, int slot) {
    if (!ValidCamera(camera) || !ValidSlot(slot)) return;
    const std::string folder = engine_.dateCacheFolder();
    std::lock_guard lock(mutex_);
    FollowFolder(camera, folder);
    RegisterLocked(camera, slot, folder);
}

// The caller holds mutex_. Only the table is reset: the files of the former folder stay on disk,
// where ScanCache can find them when that date is opened again.
void SlotCache::FollowFolder(int camera, const std::string& folder) {
    // The ring's slot numbers mean files of one date: evicting them against another date's
    // folder would delete that date's copies.
    if (tableFolder_[At(camera)] == folder) return;
    tableFolder_[At(camera)] = folder;
    state_[At(camera)].fill(kNotCached);
    ring_[At(camera)].fill(-1);
    ringPosition_[At(camera)] = 0;
}

// The caller holds mutex_ and has already moved the table to `folder`. A slot that is cached
// already is left alone, which keeps it from taking two ring places: evicting the first would
// delete files the second still counts on.
void SlotCache::RegisterLocked(int camera, int slot, const std::string& folder) {
    auto& state = state_[At(camera)];
    const int capacity = capacity_;
    if (state[At(slot)] == kCached || capacity == 0 || folder.empty()) return;
    int& position = ringPosition_[At(camera)];
    // Steps to the oldest place and evicts what is there. With capacity 3 and position 2, the next
    // place is 0; if it holds slot 40, that slot's two files are deleted and its mark is cleared
    // before the new slot takes over.
    position = position + 1 >= capacity ? 0 : position + 1;
    int& entry = ring_[At(camera)][At(position)];
    if (entry >= 0) {
        DeleteSlotFiles(folder, camera, entry);
        state[At(entry)] = kNotCached;
    }
    entry = slot;
    state[At(slot)] = kCached;
}

void SlotCache::DeleteSlotFiles(const std::string& folder, int camera, int slot) {
    if (folder.empty()) return;
    platform::DeleteFile(LocalPath(folder, camera, slot, "vid"));
    platform::DeleteFile(LocalPath(folder, camera, slot, "idx"));
}

// Rebuilds one camera's table from the files on disk. Slots are registered in rising order, so if
// more are found than the capacity allows, the lowest numbers are evicted and their files deleted:
// with capacity 3 and slots 10 to 13 on disk, slot 10 goes.
bool SlotCache::ScanCache(int camera) {
    if (!ValidCamera(camera)) return true;
    const std::string folder = engine_.dateCacheFolder();
    std::lock_guard lock(mutex_);
    tableFolder_[At(camera)] = folder;
    state_[At(camera)].fill(kNotCached);
    ring_[At(camera)].fill(-1);
    ringPosition_[At(camera)] = 0;
    if (folder.empty()) return true;
    for (int slot = 0; slot < archive::kSlotsPerDay; ++slot) {
        // Copies are renamed into place whole, the index first: a video name with its index
        // beside it is a whole slot.
        if (platform::Exists(LocalPath(folder, camera, slot, "vid")) &&
            platform::Exists(LocalPath(folder, camera, slot, "idx"))) {
            RegisterLocked(camera, slot, folder);
        }
    }
    return true;
}

std::string SlotCache::ServerFolder(const std::string& cacheBase, const std::string& server) {
    std::string hex;
    if (const auto address = platform::ParseIPv4(server)) {
        // Eight hexadecimal digits and the terminating zero. Leading zeros are kept, so the folder
        // names have one width.
        char text[9];
        std::snprintf(text, sizeof text, "%08x", *address);
        hex = text;
    }
    return archive::JoinPath(archive::JoinPath(cacheBase, "Temp"), hex);
}

std::string SlotCache::CachedPath(int camera, int slot, const char* extension) const {
    return LocalPath(engine_.dateCacheFolder(), camera, slot, extension);
}

bool SlotCache::CopyFile(CRemoteFile& from, const std::string& cameraFolder, const std::string& tempPath,
                         bool cancellable) {
    if (!platform::MakeFolders(cameraFolder)) return false;
    platform::File to;
    if (!to.Open(tempPath, platform::File::Mode::WriteTruncate)) return false;
    // Several pieces in flight: one round trip per piece would cap the copy far below the link.
    bool written = true;
    // A piece is refused when a cancellable copy has been cancelled or the write fails. Both the
    // read's result and `written` are tested afterwards, so a copy that broke off on either side
    // counts as failed.
    const std::int64_t n =
        from.ReadAll(kCopyPiece, kCopyDepth, [&](const std::uint8_t* data, std::size_t size) {
            written = !(cancellable && cancel_) && to.Write(data, size);
            return written;
        });
    return n >= 0 && written;
}

// Copiers flush one at a time, while the rename happens outside that turn under mutex_. If a file
// cannot be opened or flushed, the claim stays uncommitted and its destructor removes the
// temporary files.
bool SlotCache::SyncAndCommit(Claim& claim) {
    {
        // On disk before the rename makes them cached files: a crash leaves whole cached files.
        std::lock_guard turn(syncTurn_);
        for (const char* extension : {"vid", "idx"}) {
            platform::File file;
            if (!file.Open(claim.TempPath(extension), platform::File::Mode::Read) || !file.Sync())
                return false;
        }
    }
    return claim.Commit();
}

bool SlotCache::CopyCameraSlot(int camera, int slot, int folder, const char* prefix) {
    // Not cancellable: a copy asked for directly runs to its end even when cancel_ is set.
    return CopyCameraSlot(camera, slot, folder, prefix, false);
}

// The result says whether the server's video could be opened, not whether the slot is now cached.
// A missing index or a copy that broke off still gives true, and so does having nothing to do:
// capacity 0, no cache folder, or a slot cached already.
bool SlotCache::CopyCameraSlot(int camera, int slot, int folder, const char* prefix, bool cancellable) {
    if (!ValidCamera(camera) || !ValidSlot(slot) || folder < 0) return false;
    if (capacity_ == 0) return true;
    const std::string cacheFolder = engine_.dateCacheFolder();
    if (cacheFolder.empty()) return true;
    const std::string day = engine_.dayFolderPath(folder);
    const char separator = engine_.separator(folder);
    const std::string tag = prefix;
    Claim claim(*this, camera, slot, cacheFolder);
    if (!claim.Held()) return true;
    bool opened = true, copied = true;
    for (const char* extension : {"vid", "idx"}) {
        const bool video = std::strcmp(extension, "vid") == 0;
        const std::string server = video ? archive::VideoPath(day, camera, slot, separator)
                                         : archive::IndexPath(day, camera, slot, separator);
        CRemoteFile remote;
        engine_.access().Prepare(remote);
        if (!remote.Open(server, CRemoteFile::kModeShareReadWrite, 0)) {
            log_.Write("[-] " + tag + ": Нет доступа на файле " + server, CLog::kProgress);
            copied = false;
            if (video) opened = false;
            continue;
        }
        log_.Write(std::string(video ? "КЕШИРОВАНИЕ VID" : "КЕШИРОВАНИЕ IDX") + claim.Path(extension),
                   CLog::kProgress);
        // CopyFile stands before `copied`, so the index is still copied after the video has
        // failed. One failure is enough to keep the pair from being committed.
        copied = CopyFile(remote, claim.CameraFolder(), claim.TempPath(extension), cancellable) && copied;
    }
    if (copied && SyncAndCommit(claim)) {
        log_.Write("[+] " + tag + ": Кеширование прошло УСПЕШНО", CLog::kProgress);
    } else {
        log_.Write("[-] " + tag + ": Кеширование ПРОВАЛИЛОСЬ", CLog::kProgress);
    }
    return opened;
}

bool SlotCache::StartCaching(int currentSlot, Direction direction) {
    if (capacity_ == 0) return false;
    bool idle = false;
    // The flag is taken in one atomic step, so of two simultaneous calls one starts a run and the
    // other returns false. RunCaching clears it when it is done.
    if (!cachingRunning_.compare_exchange_strong(idle, true)) return false;
    std::lock_guard lock(threadMutex_);
    cancel_ = false;
    try {
        cachingThread_ =
            platform::Thread("cache", [this, currentSlot, direction] { RunCaching(currentSlot, direction); });
    } catch (...) {
        // No thread is running to clear the flag, and if it stayed set, every later start would be
        // refused.
        cachingRunning_ = false;
        throw;
    }
    return true;
}

void SlotCache::WaitForCaching() {
    std::lock_guard lock(threadMutex_);
    cachingThread_.Join();
}

// A running neighbour copy sees cancel_ at its next piece and breaks off, and its claim then
// deletes the partial files. The thread is joined before cancel_ is cleared, otherwise it could
// miss the request and carry on.
void SlotCache::StopCaching() {
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
        copyDone_.notify_all();
    }
    WaitForCaching();
    ReapSlotCopies(true);
    // A later CopySlotNow copies again.
    cancel_ = false;
}

void SlotCache::RunCaching(int currentSlot, Direction direction) {
    static constexpr NeighbourTexts kAhead{
        "[!] >>>> Кеширование слота ",
        "[-] >>> Файл ",
        "[+] >>> Доступ получен. Кеширование >>> ",
        "[-] >>> Нет доступа на файле ",
        "[-] >>> Нет доступа на файле ",
        "[+] >>> Кеширование слота ",
        "[-] >>> Кеширование слота ",
    };
    static constexpr NeighbourTexts kBehind{
        "[!] <<<< Кеширование слота ",
        "[-] <<<< Файл ",
        "[+] <<< Доступ получен. Кеширование <<< ",
        "[-] <<< Нет доступа на файле ",
        " <<<< Нет доступа на файле ",
        "[+] Кеширование слота <<<< ",
        "[-] Кеширование слота <<<< ",
    };
    WaitForSlotCopies();
    const int next = engine_.findNextSlot(currentSlot, direction);
    log_.Write("[!] <<<< >>>> Подготовка к кешированию слота " + std::to_string(next), CLog::kProgress);
    // The slot in the playing direction comes first, as playback reaches it next. A slot number
    // out of range, such as one for no neighbour, is dropped inside CacheNeighbour.
    CacheNeighbour(next, kAhead);
    CacheNeighbour(engine_.findNextSlot(currentSlot, Reversed(direction)), kBehind);
    log_.Write("[!] Поток кеширования завершен", CLog::kProgress);
    cachingRunning_ = false;
}

void SlotCache::CacheNeighbour(int slot, const NeighbourTexts& texts) {
    if (!ValidSlot(slot) || cancel_) return;
    const std::string cacheFolder = engine_.dateCacheFolder();
    if (cacheFolder.empty()) return;
    // Cancelling is tested between cameras as well as between pieces, so no further camera is
    // begun after a stop. A failure with one camera is logged and the loop goes on to the next.
    for (int camera = 0; camera < archive::kCameras && !cancel_; ++camera) {
        if (!engine_.isShown(camera) || !engine_.hasSlot(camera, slot)) continue;
        // The camera's own day folder of the slot, without making it the engine's current one.
        const int folder = engine_.folderOfSlot(camera, slot);
        if (folder < 0) continue;
        const std::string day = engine_.dayFolderPath(folder);
        const char separator = engine_.separator(folder);
        Claim claim(*this, camera, slot, cacheFolder);
        if (!claim.Held()) continue;
        log_.Write(texts.start + std::to_string(slot), CLog::kProgress);
        bool copied = CopyNeighbourFile(texts, claim, true, archive::VideoPath(day, camera, slot, separator));
        // The call stands before `copied` so that the index is tried even after the video failed;
        // both must succeed for the commit.
        copied = CopyNeighbourFile(texts, claim, false, archive::IndexPath(day, camera, slot, separator)) &&
                 copied;
        if (copied && SyncAndCommit(claim)) {
            log_.Write(texts.success + std::to_string(slot) + " прошло УСПЕШНО", CLog::kProgress);
        } else {
            log_.Write(texts.failure + std::to_string(slot) + " ПРОВАЛИЛОСЬ", CLog::kProgress);
        }
    }
}

// Listing the path before opening it lets the log tell a file that is not there from one that
// cannot be opened. On either failure nothing is written locally.
bool SlotCache::CopyNeighbourFile(const NeighbourTexts& texts, const Claim& claim, bool video,
                                  const std::string& serverPath) {
    const char* extension = video ? "vid" : "idx";
    // The file's own name is the pattern: the directory service answers with that entry.
    const std::vector<ListedEntry> found = engine_.access().List(serverPath);
    if (found.empty()) {
        log_.Write(texts.notFound + serverPath + " не найден. камера " + std::to_string(claim.Camera()),
                   CLog::kProgress);
        return false;
    }
    log_.Write(kFound + found.front().name, CLog::kProgress);
    CRemoteFile remote;
    engine_.access().Prepare(remote);
    if (!remote.Open(serverPath, CRemoteFile::kModeShareReadWrite, 0)) {
        log_.Write((video ? texts.noVideoAccess : texts.noIndexAccess) + serverPath, CLog::kProgress);
        return false;
    }
    log_.Write(texts.access + claim.Path(extension), CLog::kProgress);
    return CopyFile(remote, claim.CameraFolder(), claim.TempPath(extension), true);
}

bool SlotCache::DeleteTree(const std::string& folder, bool removeItself) {
    return platform::DeleteTree(folder, removeItself);
}

}  // namespace tovira
