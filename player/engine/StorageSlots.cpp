// CStorage: slot changes of the dispatcher and the files of a slot: which slot comes next, the
// cameras' video files opened from the archive or the cache, the slot cache's hooks.

#include <system_error>

#include "engine/SlotCache.h"
#include "engine/Storage.h"
#include "platform/File.h"

namespace tovira {

// Playback moves from one recorded slot to the next here: ChangeSlot searches in the playing
// direction, closes the old files, checks that the new slot can be reached, opens it camera by
// camera, publishes its number and starts the frame map build. Single-frame stepping shares the
// file helpers. ChangeSlot holds the slot mutex throughout, and while mapNotReady is set, jumps
// and steps are refused.
std::uint32_t CStorage::LiveMask() const {
    std::uint32_t mask = 0;
    for (int c = 0; c < kCameras; ++c) {
        if (IsCameraLive(c)) mask |= CameraMask(c);
    }
    return mask;
}

void CStorage::ResetLiveEvents() {
    for (int c = 0; c < kCameras; ++c) {
        if (IsCameraLive(c)) pictures_.Event(c).Reset();
    }
}

// Goes over every camera, shown or not, so none keeps a file of the slot being left. File and open
// flag change under the same camera lock.
void CStorage::CloseAllFiles() {
    for (int c = 0; c < kCameras; ++c) {
        const CameraView view = LockCamera(c);
        view.VideoFile().Close();
        SetFileOpen(c, false);
    }
}

bool CStorage::CachingOn() const {
    if (archive_.mode != ArchiveMode::Network || !archive_.caching || cache_->Capacity() == 0) return false;
    return !archive_.DateCacheFolder().empty();
}

// The old file is closed first and the flag is written on failure too, so a failed call leaves the
// camera with no open file.
bool CStorage::OpenVideo(int camera, int slot, bool caching) {
    const CameraView view = LockCamera(camera);
    CRemoteFile& file = view.VideoFile();
    file.Close();
    bool opened = false;
    if (caching) {
        // With caching on, a camera plays only from its copy of the slot.
        if (IsSlotCached(camera, slot)) {
            // The file object is reused from slot to slot, so its source is set before each open:
            // the disk for a cached copy, the archive reader's access in the other branch.
            file.SetSource(FileSource::Disk());
            opened = file.Open(cache_->CachedPath(camera, slot, "vid"), CRemoteFile::kModeShareReadWrite, 0);
        }
    } else {
        archive_.reader->Access().Prepare(file);
        opened =
            file.Open(archive_.SlotPath(camera, slot, SlotFile::Video), CRemoteFile::kModeShareReadWrite, 0);
    }
    SetFileOpen(camera, opened);
    return opened;
}

// Brings the view back to the dispatcher's slot after a refused jump or failed change, without
// counting a slot change.
void CStorage::ShowEngineSlot() {
    playback_.viewSlot = playback_.currentSlot.load();
    if (timeline_) timeline_->RepaintTimeline();
}

void CStorage::SlotChanged(int slot) {
    playback_.currentSlot = slot;
    playback_.viewSlot = slot;
    ++playback_.slotChanges;
    if (timeline_) timeline_->RepaintTimeline();
}

// The callbacks capture this, so the cache must not call them once the storage is gone. They look
// up the reader and folders at each call, not when the cache is made.
std::unique_ptr<SlotCache> CStorage::MakeCache() {
    SlotCache::Engine engine;
    engine.access = [this]() -> ArchiveAccess& { return archive_.reader->Access(); };
    engine.dateCacheFolder = [this] { return archive_.DateCacheFolder(); };
    engine.folderOfSlot = [this](int camera, int slot) { return archive_.CameraFolderOfSlot(camera, slot); };
    engine.dayFolderPath = [this](int folder) { return archive_.DateFolderPath(folder); };
    engine.separator = [this](int folder) { return archive_.DateFolderSeparator(folder); };
    engine.isShown = [this](int camera) { return IsCameraShown(camera); };
    engine.hasSlot = [this](int camera, int slot) { return SlotPresence(camera, slot) != 0; };
    engine.findNextSlot = [this](int slot, Direction direction) { return FindNextSlot(slot, direction); };
    return std::make_unique<SlotCache>(log_, std::move(engine));
}

void CStorage::SetCacheCapacity(int capacity) {
    cache_->SetCacheCapacity(capacity);
}

bool CStorage::IsSlotCached(int camera, int slot) const {
    return cache_->IsSlotCached(camera, slot);
}

bool CStorage::ScanCache(int camera) {
    return cache_->ScanCache(camera);
}

// False means that a thread could not be started. Running out of slots or opening no file holds
// playback and still returns true.
bool CStorage::ChangeSlot(bool caching) {
    std::lock_guard slotLock(playback_.slotMutex);
    // Saved before clearing, since a rest on the current slot puts the range back. While it is -1,
    // ShowCameraEx reports the slot's end.
    const std::int32_t first = frameMap_.SlotFirst(), last = frameMap_.SlotLast();
    frameMap_.SetSlotRange(-1, -1);
    ResetLiveEvents();
    playback_.newFrame = false;
    playback_.lateCameras = 0;
    const int current = playback_.currentSlot;
    // The search excludes the current slot. A forward jump to slot 7 therefore sets the current
    // slot to 6, and the search starts at 7.
    int next = FindNextSlot(current, playback_.direction);
    log_.Write("Диспетчер. Поиск следующего слота. Текущий " + std::to_string(current) + ". Найденный " +
                   std::to_string(next),
               CLog::kProgress);
    // Tells whether a slot was found, not whether it can be reached: if it can't, the old files
    // are already closed and the range stays cleared.
    const bool leaving = next >= 0;
    if (leaving) CloseAllFiles();
    if (!SlotReachable(next, caching)) next = -1;
    log_.Write("Диспетчер. Переход на слот " + std::to_string(next), CLog::kProgress);
    if (next < 0) {
        // Playback rests on the last frame shown. When its slot is still open, so is its range:
        // stepping from the rest goes on through that slot instead of skipping the rest of it.
        if (!leaving) frameMap_.SetSlotRange(first, last);
        playback_.held = true;
        playback_.camerasPlaying.fetch_or(LiveMask());
        return true;
    }
    frameMapThread_.Wait();
    log_.Write(
        "[ ***** Переход слота " + std::to_string(current) + " в слот " + std::to_string(next) + " ***** ]",
        CLog::kProgress);
    // Set before the slot number changes; otherwise a camera could look up the new slot's frames
    // in the old slot's map.
    playback_.mapNotReady = true;
    const std::uint32_t opened = OpenSlotFiles(next, caching);
    playback_.lateSlot = next;
    playback_.camerasPlaying.fetch_or(opened);
    if (opened == 0) {
        log_.Write("Невозможно открыть видеофайлы в слоте #" + std::to_string(current), CLog::kError);
        playback_.camerasPlaying = 0;
        playback_.held = true;
        // From -1 a forward search starts at slot 0, and a backward one finds nothing.
        playback_.currentSlot = -1;
        ShowEngineSlot();
        // No map will be built: a flag left set would refuse every later jump.
        playback_.mapNotReady = false;
        return true;
    }
    SlotChanged(next);
    log_.Write("Запуск потока построения карты", CLog::kProgress);
    if (!StartFrameMap()) {
        playback_.mapNotReady = false;
        log_.Write("Ошибка создания потока построения карты кадров", CLog::kError);
        return false;
    }
    return archive_.mode != ArchiveMode::Network || StartNeighbourCaching(next, caching);
}

// More than a test: it switches the archive to the slot's date folder and, with caching on, copies
// the slot until a first camera is cached.
bool CStorage::SlotReachable(int slot, bool caching) {
    const int folder = FolderOfSlot(slot);
    if (folder < 0 || !archive_.UseDateFolder(folder)) return false;
    if (archive_.mode == ArchiveMode::Network) {
        // The slot plays once one camera is in; the others join as their copies come in.
        return !caching || cache_->CopySlotNow(slot, "Dispatcher", SlotCache::Until::FirstCached);
    }
    for (int c = 0; c < kCameras; ++c) {
        // Cameras without a recording don't count, but one unreadable file refuses the whole slot.
        // If cameras 0 and 2 have it and 2 can't be read, camera 0 doesn't play it either.
        if (!IsCameraShown(c) || SlotPresence(c, slot) == 0) continue;
        const std::string path = archive_.SlotPath(c, slot, SlotFile::Video);
        platform::File probe;
        if (!probe.Open(path, platform::File::Mode::Read)) {
            log_.Write("Нет доступа на файле " + path, CLog::kProgress);
            return false;
        }
    }
    return true;
}

std::uint32_t CStorage::OpenSlotFiles(int slot, bool caching) {
    std::uint32_t opened = 0;
    for (int c = 0; c < kCameras; ++c) {
        if (!IsCameraShown(c) || SlotPresence(c, slot) == 0) continue;
        if (OpenVideo(c, slot, caching)) {
            opened |= CameraMask(c);
        } else if (caching && cache_->CopyPending(c, slot)) {
            // A camera still waiting for its copy is marked late, not opened. If nothing else
            // opens, ChangeSlot holds playback.
            playback_.lateCameras |= CameraMask(c);
        }
    }
    return opened;
}

bool CStorage::StartNeighbourCaching(int slot, bool caching) {
    if (!caching || cache_->CachingRunning()) {
        log_.Write("кеширование отменено", CLog::kProgress);
        return true;
    }
    log_.Write("Запуск потока кеширования", CLog::kProgress);
    // A thread that can't be created throws std::system_error; it becomes a false result here,
    // while declined caching counts as success.
    try {
        if (!cache_->StartCaching(slot, playback_.direction))
            log_.Write("кеширование отменено", CLog::kProgress);
    } catch (const std::system_error&) {
        log_.Write("Ошибка создания потока кеширования", CLog::kError);
        return false;
    }
    return true;
}

}  // namespace tovira
