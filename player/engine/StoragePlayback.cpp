// CStorage: multi-camera playback. One dispatcher thread owns the clock of the position (CPF)
// and the slot changes; one playback thread per shown camera shows that camera's frame of each
// position. All cameras show the same CPF; the dispatcher moves on when the last one is done.

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include "engine/SlotCache.h"
#include "engine/Storage.h"
#include "platform/File.h"

namespace tovira {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kDispatcherPoll{5};
constexpr milliseconds kStopWait{2000};
// A wait "without limit" sets the awaited thread's event again at this interval, so that a
// wake-up reset by someone else cannot leave it asleep.
constexpr milliseconds kRewake{100};

// When the dispatcher shows the next position. Each is due one pause after the one before it,
// however long reading, decoding and drawing took, so that their work does not slow the archive's
// time base. A position shown late shortens the next pause by as much, but by no more than one
// pause: after a longer stall the next position follows at once and the one after it a pause
// later, so that time lost is dropped rather than made up in a burst.
class PositionClock {
public:
    // After a hold the first position is due at once.
    void Restart() { started_ = false; }
    bool IsDue(Clock::time_point now) const { return !started_ || now >= due_; }
    // A position was shown at `now`.
    void Shown(Clock::time_point now, Clock::duration pause) {
        due_ = started_ ? std::max(due_ + pause, now) : now + pause;
        started_ = true;
    }
    // The time left before the next position is due, or Clock::duration::max() when none is waited for.
    Clock::duration Left(Clock::time_point now) const {
        return started_ && due_ > now ? due_ - now : Clock::duration::max();
    }

private:
    bool started_ = false;
    Clock::time_point due_;
};

std::string CameraThreadName(int camera) {
    char name[8];
    std::snprintf(name, sizeof name, "cam%02d", camera);
    return name;
}

}  // namespace

// --- Worker ----------------------------------------------------------------------------------

bool CStorage::Worker::Start(const std::string& name, std::function<void()> body) {
    auto ended = std::make_shared<platform::ManualResetEvent>();
    std::lock_guard lock(mutex_);
    thread_.Join();  // the caller has waited for the previous thread; this only reaps it
    try {
        thread_ = platform::Thread(name, [body = std::move(body), ended] {
            body();
            ended->Set();
        });
    } catch (const std::system_error&) {
        ended_.reset();
        return false;
    }
    ended_ = std::move(ended);
    return true;
}

bool CStorage::Worker::Wait(std::optional<milliseconds> timeout) {
    std::shared_ptr<platform::ManualResetEvent> ended;
    {
        std::lock_guard lock(mutex_);
        ended = ended_;
    }
    if (!ended) return true;
    if (timeout) {
        if (!ended->Wait(*timeout)) return false;
    } else {
        ended->Wait();
    }
    std::lock_guard lock(mutex_);
    if (ended_ == ended) {
        thread_.Join();  // its body has returned: this returns at once
        ended_.reset();
    }
    return true;
}

bool CStorage::Worker::Running() const {
    std::lock_guard lock(mutex_);
    return ended_ && !ended_->IsSet();
}

// --- Helpers ---------------------------------------------------------------------------------

std::uint32_t CStorage::LiveMask() const {
    std::uint32_t mask = 0;
    for (int c = 0; c < kCameras; ++c) {
        if (IsCameraLive(c)) mask |= CameraMask(c);
    }
    return mask;
}

void CStorage::ResetLiveEvents() {
    for (int c = 0; c < kCameras; ++c) {
        if (IsCameraLive(c)) CameraEvent(c).Reset();
    }
}

void CStorage::CloseAllFiles() {
    for (int c = 0; c < kCameras; ++c) {
        std::lock_guard lock(cameraLocks_[Index(c)]);
        VideoFile(c).Close();
        SetFileOpen(c, false);
    }
}

bool CStorage::CachingOn() const {
    if (mode_ != kNetwork || !caching_ || cache_->Capacity() == 0) return false;
    std::lock_guard lock(dayFolderMutex_);
    return !dateCacheFolder_.empty();
}

bool CStorage::UseDateFolder(int folder) {
    const auto& folders = reader_->DateFolders();
    if (folder < 0 || static_cast<std::size_t>(folder) >= folders.size()) return false;
    SetCurrentDayFolder(folders[static_cast<std::size_t>(folder)]->path);
    return true;
}

int CStorage::CameraFolderOfSlot(int camera, int slot) const {
    const int folder = SlotPresence(camera, slot) - 1;
    return folder < static_cast<int>(reader_->DateFolders().size()) ? folder : -1;
}

std::string CStorage::SlotPath(int camera, int slot, bool video) const {
    // The cameras of one slot may lie under different roots.
    const int at = CameraFolderOfSlot(camera, slot);
    const std::string folder =
        at >= 0 ? reader_->DateFolders()[static_cast<std::size_t>(at)]->path : CurrentDayFolder();
    const char separator = reader_->Access().SeparatorFor(folder);
    return video ? archive::VideoPath(folder, camera, slot, separator)
                 : archive::IndexPath(folder, camera, slot, separator);
}

bool CStorage::OpenVideo(int camera, int slot, bool caching) {
    std::lock_guard lock(cameraLocks_[Index(camera)]);
    CRemoteFile& file = VideoFile(camera);
    file.Close();
    bool opened = false;
    if (caching) {
        // With caching on, a camera plays only from its copy of the slot.
        if (IsSlotCached(camera, slot)) {
            file.SetSource(FileSource::Disk());
            opened = file.Open(cache_->CachedPath(camera, slot, "vid"), CRemoteFile::kModeShareReadWrite, 0);
        }
    } else {
        reader_->Access().Prepare(file);
        opened = file.Open(SlotPath(camera, slot, true), CRemoteFile::kModeShareReadWrite, 0);
    }
    SetFileOpen(camera, opened);
    return opened;
}

void CStorage::ShowEngineSlot() {
    viewSlot_ = currentSlot_.load();
    if (timeline_) timeline_->RepaintTimeline();
}

void CStorage::SlotChanged(int slot) {
    currentSlot_ = slot;
    viewSlot_ = slot;
    ++slotChanges_;
    if (timeline_) timeline_->RepaintTimeline();
}

std::unique_ptr<SlotCache> CStorage::MakeCache() {
    SlotCache::Engine engine;
    engine.access = [this]() -> ArchiveAccess& { return reader_->Access(); };
    engine.dateCacheFolder = [this] {
        std::lock_guard lock(dayFolderMutex_);
        return dateCacheFolder_;
    };
    engine.folderOfSlot = [this](int camera, int slot) { return CameraFolderOfSlot(camera, slot); };
    engine.dayFolderPath = [this](int folder) {
        const auto& folders = reader_->DateFolders();
        return folder >= 0 && static_cast<std::size_t>(folder) < folders.size()
                   ? folders[static_cast<std::size_t>(folder)]->path
                   : std::string();
    };
    engine.separator = [this](int folder) {
        const auto& folders = reader_->DateFolders();
        return folder >= 0 && static_cast<std::size_t>(folder) < folders.size()
                   ? reader_->Separator(*folders[static_cast<std::size_t>(folder)])
                   : '/';
    };
    engine.isShown = [this](int camera) { return IsCameraShown(camera); };
    engine.hasSlot = [this](int camera, int slot) { return SlotPresence(camera, slot) != 0; };
    engine.findNextSlot = [this](int slot, int direction) { return FindNextSlot(slot, direction); };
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

// --- Starting and stopping -------------------------------------------------------------------

int CStorage::PlayMultiSlot(int /*slot*/) {
    if (stopping_) {
        log_.Write("Ошибка. Циклическая остановка потоков", CLog::kError);
        return -1;
    }
    if (playing_) {
        playing_ = false;
        stopping_ = true;
    }
    playing_ = false;
    log_.Write("[!] PlayMultiSlot: Ожидание завершения потоков", CLog::kProgress);
    for (int c = 0; c < kCameras; ++c) {
        // A thread asleep on its event would never see playing cleared.
        do {
            CameraEvent(c).Set();
        } while (!cameraThreads_[Index(c)].Wait(kRewake));
    }
    log_.Write("[!] PlayMultiSlot: Ожидание завершения диспетчера", CLog::kProgress);
    dispatcherThread_.Wait();
    for (int c = 0; c < kCameras; ++c) CameraEvent(c).Reset();
    dwPlaying = 0;
    dwShow = 0;
    playing_ = true;
    stopping_ = false;
    log_.Write("[!] PlayMultiSlot: Запуск потоков", CLog::kProgress);
    if (!dispatcherThread_.Start("dispatcher", [this] { RunDispatcher(); })) {
        log_.Write("Ошибка создания диспетчерского потока", CLog::kError);
        return -1;
    }
    for (int c = 0; c < kCameras; ++c) {
        if (!IsCameraShown(c)) continue;
        // The thread is given its camera at its start: no hand-over field is needed.
        if (!cameraThreads_[Index(c)].Start(CameraThreadName(c), [this, c] { RunCamera(c); })) {
            log_.Write("Ошибка создания потока проигрывания номер #" + std::to_string(c), CLog::kError);
            return -1;
        }
    }
    log_.Write("[!] PlayMultiSlot: Завершение процедуры", CLog::kProgress);
    return currentSlot_;
}

void CStorage::Stop() {
    stopping_ = true;
    highlighted_ = -1;
    playing_ = false;
    held_ = false;
    stopped_ = true;
    dwPlaying = 0;
    dwShow = 0;
    // All woken first, so that they end side by side while each wait runs.
    for (int c = 0; c < kCameras; ++c) CameraEvent(c).Set();
    for (int c = 0; c < kCameras; ++c) cameraThreads_[Index(c)].Wait(kStopWait);
    dispatcherThread_.Wait(kStopWait);
    currentSlot_ = -1;
    ShowEngineSlot();
    for (int c = 0; c < kCameras; ++c) SetFrameLength(c, 0);
}

void CStorage::Pause() {
    std::lock_guard advanceLock(advanceMutex_);
    held_ = !stopped_;
}

void CStorage::Hold() {
    std::lock_guard advanceLock(advanceMutex_);
    held_ = true;
}

void CStorage::Resume(int direction) {
    if (stopped_) {
        Play(direction, 0);
        return;
    }
    std::lock_guard advanceLock(advanceMutex_);
    if (direction_.exchange(direction) != direction) turning_ = true;
    held_ = false;
}

void CStorage::WaitForWorkers() {
    // Stopped playback may leave a thread that outlasted the stop's time-outs, and the caching
    // thread goes on after a stop: all of them end here, however long a dead server keeps them.
    if (!stopped_) Stop();
    playing_ = false;
    for (int c = 0; c < kCameras; ++c) {
        do {
            CameraEvent(c).Set();
        } while (!cameraThreads_[Index(c)].Wait(kRewake));
    }
    dispatcherThread_.Wait();
    frameMapThread_.Wait();
    cache_->StopCaching();
}

void CStorage::ShutDown() {
    stopping_ = true;
    held_ = false;
    dwPlaying = 0;
    dwShow = 0;
    WaitForWorkers();
}

// --- The playback thread of one camera -------------------------------------------------------

void CStorage::RunCamera(int camera) {
    const std::uint32_t bit = CameraMask(camera);
    platform::ManualResetEvent& event = CameraEvent(camera);
    // Sleeps until `deadline`, in slices so that a stop is seen within one of them.
    auto pauseUntil = [this](Clock::time_point deadline) {
        constexpr milliseconds kSlice{50};
        for (auto now = Clock::now(); playing_ && now < deadline; now = Clock::now()) {
            std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kSlice));
        }
    };
    while (playing_) {
        const milliseconds pause{FramePauseMs(speed_)};
        if (dwShow != 0) {
            // The pause between positions is the dispatcher's clock: the thread waits for the
            // next position as soon as it has shown this one.
            event.Wait();
            event.Reset();
            if ((dwPlaying & bit) != 0 && ShowCameraEx(camera) == 1) dwPlaying.fetch_and(~bit);
            if (dwShow.fetch_and(~bit) == bit) positionShown_.Set();
        } else if (event.Wait(pause) && dwShow == 0) {
            // Woken with nothing to show (the live cameras' wake-up): rest one pause, as an
            // idle thread does, instead of spinning on the set event.
            pauseUntil(Clock::now() + pause);
        }
    }
}

// --- The dispatcher --------------------------------------------------------------------------

void CStorage::RunDispatcher() {
    CPF = -1;
    const bool caching = CachingOn();  // once for the whole run
    std::int32_t unreported = -1;      // a position whose cameras are still showing it
    PositionClock clock;
    // Tells the position once every camera has shown it (a stop clears dwShow too: then it is not).
    auto reportShown = [&] {
        if (unreported < 0 || dwShow != 0 || !playing_) return;
        RedrawStalePictures();
        if (PositionListener* listener = positionListener_) listener->PositionShown(unreported);
        unreported = -1;
    };
    for (;;) {
        reportShown();
        if (!playing_) {
            if (stopping_) {
                for (int c = 0; c < kCameras; ++c) {
                    do {
                        CameraEvent(c).Set();
                    } while (!cameraThreads_[Index(c)].Wait(kRewake));
                    CameraEvent(c).Reset();
                    std::lock_guard lock(cameraLocks_[Index(c)]);
                    if (IsFileOpen(c)) VideoFile(c).Close();
                    SetFileOpen(c, false);
                }
            }
            dwPlaying = 0;
            dwShow = 0;
            return;
        }
        if (dwPlaying == 0 && !held_ && !ChangeSlot(caching)) return;
        if (mapNotReady_) log_.Write("Карта не построена", CLog::kProgress);
        if (lateCameras_ != 0 && !mapNotReady_ && dwShow == 0 && dwPlaying != 0) JoinLateCameras();
        {
            // A hold set by Pause or Play is never overtaken by an advance that had checked it.
            std::lock_guard advanceLock(advanceMutex_);
            if (held_) {
                clock.Restart();
            } else if (!mapNotReady_ && dwShow == 0) {
                reportShown();
                if (lateCameras_ != 0) ProposeForLateCameras(lateCameras_);
                if (turning_.exchange(false)) TurnRound();
                const std::int32_t next = NextPlayingFrame;
                const auto now = Clock::now();
                // The end of a slot waits for no clock: the change to the next one runs in the pause.
                if ((next < 0 || next == CPF || clock.IsDue(now)) && AdvanceFrame()) {
                    unreported = CPF;
                    clock.Shown(now, milliseconds(FramePauseMs(speed_)));
                }
            }
        }
        // Until the last camera has shown the position, or the next one is due; a poll at most.
        if (dwShow != 0) {
            positionShown_.Wait(kDispatcherPoll);
        } else {
            std::this_thread::sleep_for(std::min<Clock::duration>(kDispatcherPoll, clock.Left(Clock::now())));
        }
    }
}

bool CStorage::ChangeSlot(bool caching) {
    std::lock_guard slotLock(slotMutex_);
    const std::int32_t first = FirstFrameNumA, last = LastFrameNumA;
    FirstFrameNumA = -1;
    LastFrameNumA = -1;
    ResetLiveEvents();
    newFrame_ = false;
    lateCameras_ = 0;
    const int current = currentSlot_;
    int next = FindNextSlot(current, direction_);
    log_.Write("Диспетчер. Поиск следующего слота. Текущий " + std::to_string(current) + ". Найденный " +
                   std::to_string(next),
               CLog::kProgress);
    const bool leaving = next >= 0;
    if (leaving) CloseAllFiles();
    const int folder = FolderOfSlot(next);
    bool failed = folder < 0 || !UseDateFolder(folder);
    if (!failed && mode_ == kNetwork) {
        // The slot plays once one camera is in; the others join as their copies come in.
        if (caching && !cache_->CopySlotNow(next, "Dispatcher", SlotCache::Until::FirstCached)) failed = true;
    } else if (!failed) {
        for (int c = 0; c < kCameras && !failed; ++c) {
            if (!IsCameraShown(c) || SlotPresence(c, next) == 0) continue;
            const std::string path = SlotPath(c, next, true);
            platform::File probe;
            if (!probe.Open(path, platform::File::Mode::Read)) {
                log_.Write("Нет доступа на файле " + path, CLog::kProgress);
                failed = true;
            }
        }
    }
    if (failed) next = -1;
    log_.Write("Диспетчер. Переход на слот " + std::to_string(next), CLog::kProgress);
    if (next < 0) {
        // Playback rests on the last frame shown. When its slot is still open, so is its range:
        // stepping from the rest goes on through that slot instead of skipping the rest of it.
        if (!leaving) {
            FirstFrameNumA = first;
            LastFrameNumA = last;
        }
        held_ = true;
        dwPlaying.fetch_or(LiveMask());
        return true;
    }
    frameMapThread_.Wait();
    log_.Write(
        "[ ***** Переход слота " + std::to_string(current) + " в слот " + std::to_string(next) + " ***** ]",
        CLog::kProgress);
    mapNotReady_ = true;
    std::uint32_t opened = 0;
    for (int c = 0; c < kCameras; ++c) {
        if (!IsCameraShown(c) || SlotPresence(c, next) == 0) continue;
        if (OpenVideo(c, next, caching)) {
            opened |= CameraMask(c);
        } else if (caching && cache_->CopyPending(c, next)) {
            lateCameras_ |= CameraMask(c);
        }
    }
    lateSlot_ = next;
    dwPlaying.fetch_or(opened);
    if (opened == 0) {
        log_.Write("Невозможно открыть видеофайлы в слоте #" + std::to_string(current), CLog::kError);
        dwPlaying = 0;
        held_ = true;
        currentSlot_ = -1;
        ShowEngineSlot();
        // No map will be built: a flag left set would refuse every later jump.
        mapNotReady_ = false;
        return true;
    }
    SlotChanged(next);
    log_.Write("Запуск потока построения карты", CLog::kProgress);
    if (!StartFrameMap()) {
        mapNotReady_ = false;
        log_.Write("Ошибка создания потока построения карты кадров", CLog::kError);
        return false;
    }
    if (mode_ == kNetwork) {
        if (!caching || cache_->CachingRunning()) {
            log_.Write("кеширование отменено", CLog::kProgress);
        } else {
            log_.Write("Запуск потока кеширования", CLog::kProgress);
            try {
                if (!cache_->StartCaching(next, direction_))
                    log_.Write("кеширование отменено", CLog::kProgress);
            } catch (const std::system_error&) {
                log_.Write("Ошибка создания потока кеширования", CLog::kError);
                return false;
            }
        }
    }
    return true;
}

void CStorage::JoinLateCameras() {
    // A jump under way replaces the slot.
    std::unique_lock slotLock(slotMutex_, std::try_to_lock);
    if (!slotLock.owns_lock()) return;
    const int slot = currentSlot_;
    if (slot != lateSlot_) {
        lateCameras_ = 0;
        return;
    }
    for (int c = 0; c < kCameras; ++c) {
        const std::uint32_t bit = CameraMask(c);
        if ((lateCameras_ & bit) == 0) continue;
        // The map holds its row and the range its frames already.
        if (IsSlotCached(c, slot)) {
            // It did not show the position, so its next frame is proposed here once more.
            ProposeForLateCameras(bit);
            lateCameras_ &= ~bit;
            if (OpenVideo(c, slot, true)) dwPlaying.fetch_or(bit);
        } else if (!cache_->CopyPending(c, slot)) {
            lateCameras_ &= ~bit;  // its copy failed: it sits this slot out
        }
    }
}

void CStorage::ProposeForLateCameras(std::uint32_t cameras) {
    // As each playing camera does for itself: the position does not skip their frames.
    const int slot = currentSlot_;
    const std::int32_t k = CPF - slot * kFramesPerSlot;
    if (slot != lateSlot_ || k < 0 || k >= kFramesPerSlot) return;
    const bool forward = direction_ == 0;
    const int step = FrameStep(speed_);
    for (int c = 0; c < kCameras; ++c) {
        if ((cameras & lateCameras_ & CameraMask(c)) == 0) continue;
        const int next = NextMapIndex(c, k, step, forward);
        if (next >= 0) CasNextFrame(next + slot * kFramesPerSlot, forward);
    }
}

bool CStorage::AdvanceFrame() {
    const std::int32_t next = NextPlayingFrame;
    if (next < 0) {
        dwPlaying = 0;
        log_.Write("Завершение слота по условию NextPlayingFrame < 0", CLog::kProgress);
        return false;
    }
    if (CPF == next) {
        dwPlaying = 0;
        return false;
    }
    log_.Write("Переход #" + std::to_string(CPF) + " >>> #" + std::to_string(next), CLog::kProgress);
    CPF = next;
    NextPlayingFrame = -1;
    const std::uint32_t playing = dwPlaying;
    dwShow = playing;
    for (int c = 0; c < kCameras; ++c) {
        if ((playing & CameraMask(c)) != 0) CameraEvent(c).Set();
    }
    return true;
}

}  // namespace tovira
