// CStorage: multi-camera playback. One dispatcher thread owns the clock of the playback position
// and the slot changes (StorageSlots.cpp); one playback thread per shown camera shows that
// camera's frame of each position. All cameras show the same position; the dispatcher moves on
// when the last one is done.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "engine/SlotCache.h"
#include "engine/Storage.h"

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

// --- Starting and stopping -------------------------------------------------------------------

int CStorage::PlayMultiSlot(int /*slot*/) {
    if (playback_.stopping) {
        log_.Write("Ошибка. Циклическая остановка потоков", CLog::kError);
        return -1;
    }
    if (playback_.playing) {
        playback_.playing = false;
        playback_.stopping = true;
    }
    playback_.playing = false;
    log_.Write("[!] PlayMultiSlot: Ожидание завершения потоков", CLog::kProgress);
    for (int c = 0; c < kCameras; ++c) JoinCamera(c);
    log_.Write("[!] PlayMultiSlot: Ожидание завершения диспетчера", CLog::kProgress);
    dispatcherThread_.Wait();
    for (int c = 0; c < kCameras; ++c) pictures_.Event(c).Reset();
    playback_.ClearCameraSets();
    playback_.playing = true;
    playback_.stopping = false;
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
    return playback_.currentSlot;
}

void CStorage::Stop() {
    playback_.stopping = true;
    cells_.SetHighlighted(-1);
    playback_.playing = false;
    playback_.held = false;
    playback_.stopped = true;
    playback_.ClearCameraSets();
    // All woken first, so that they end side by side while each wait runs.
    for (int c = 0; c < kCameras; ++c) pictures_.Event(c).Set();
    for (int c = 0; c < kCameras; ++c) cameraThreads_[Index(c)].Wait(kStopWait);
    dispatcherThread_.Wait(kStopWait);
    playback_.currentSlot = -1;
    ShowEngineSlot();
    for (int c = 0; c < kCameras; ++c) SetFrameLength(c, 0);
}

void CStorage::Pause() {
    std::lock_guard advanceLock(playback_.advanceMutex);
    playback_.held = !playback_.stopped;
}

void CStorage::Hold() {
    std::lock_guard advanceLock(playback_.advanceMutex);
    playback_.held = true;
}

void CStorage::Resume(Direction direction) {
    if (playback_.stopped) {
        Play(direction, 0);
        return;
    }
    std::lock_guard advanceLock(playback_.advanceMutex);
    if (playback_.direction.exchange(direction) != direction) playback_.turning = true;
    playback_.held = false;
}

void CStorage::JoinCamera(int camera) {
    do {
        pictures_.Event(camera).Set();
    } while (!cameraThreads_[Index(camera)].Wait(kRewake));
}

void CStorage::WaitForWorkers() {
    // Stopped playback may leave a thread that outlasted the stop's time-outs, and the caching
    // thread goes on after a stop: all of them end here, however long a dead server keeps them.
    if (!playback_.stopped) Stop();
    playback_.playing = false;
    for (int c = 0; c < kCameras; ++c) JoinCamera(c);
    dispatcherThread_.Wait();
    frameMapThread_.Wait();
    cache_->StopCaching();
}

void CStorage::ShutDown() {
    playback_.stopping = true;
    playback_.held = false;
    playback_.ClearCameraSets();
    WaitForWorkers();
}

// --- The playback thread of one camera -------------------------------------------------------

void CStorage::RunCamera(int camera) {
    const std::uint32_t bit = CameraMask(camera);
    platform::ManualResetEvent& event = pictures_.Event(camera);
    // Sleeps until `deadline`, in slices so that a stop is seen within one of them.
    auto pauseUntil = [this](Clock::time_point deadline) {
        constexpr milliseconds kSlice{50};
        for (auto now = Clock::now(); playback_.playing && now < deadline; now = Clock::now()) {
            std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kSlice));
        }
    };
    while (playback_.playing) {
        const milliseconds pause{FramePauseMs(playback_.speed)};
        if (playback_.camerasToShow != 0) {
            // The pause between positions is the dispatcher's clock: the thread waits for the
            // next position as soon as it has shown this one.
            event.Wait();
            event.Reset();
            if ((playback_.camerasPlaying & bit) != 0 && ShowCameraEx(camera) == CameraStep::SlotEnd) {
                playback_.camerasPlaying.fetch_and(~bit);
            }
            if (playback_.camerasToShow.fetch_and(~bit) == bit) playback_.positionShown.Set();
        } else if (event.Wait(pause) && playback_.camerasToShow == 0) {
            // Woken with nothing to show (the live cameras' wake-up): rest one pause, as an
            // idle thread does, instead of spinning on the set event.
            pauseUntil(Clock::now() + pause);
        }
    }
}

// --- The dispatcher --------------------------------------------------------------------------

void CStorage::RunDispatcher() {
    PlaybackState& p = playback_;
    p.position = -1;
    const bool caching = CachingOn();  // once for the whole run
    std::int32_t unreported = -1;      // a position whose cameras are still showing it
    PositionClock clock;
    // Real time: the last position shown and when, so that the move to the next slot takes as
    // long as the gap between them would at this pace. A jump starts afresh.
    std::int32_t crossFrom = -1;
    Clock::time_point crossAt;
    // Tells the position once every camera has shown it (a stop clears the cameras to show too:
    // then it is not).
    auto reportShown = [&] {
        if (unreported < 0 || p.camerasToShow != 0 || !p.playing) return;
        RedrawStalePictures();
        if (PositionListener* listener = p.listener) listener->PositionShown(unreported);
        unreported = -1;
    };
    for (;;) {
        reportShown();
        if (!p.playing) {
            EndDispatcher();
            return;
        }
        if (p.camerasPlaying == 0 && !p.held && !ChangeSlot(caching)) return;
        if (p.mapNotReady) log_.Write("Карта не построена", CLog::kProgress);
        if (p.lateCameras != 0 && !p.mapNotReady && p.camerasToShow == 0 && p.camerasPlaying != 0)
            JoinLateCameras();
        {
            // A hold set by Pause or Play is never overtaken by an advance that had checked it.
            std::lock_guard advanceLock(p.advanceMutex);
            if (p.held) {
                clock.Restart();
            } else if (!p.mapNotReady && p.camerasToShow == 0) {
                reportShown();
                if (p.lateCameras != 0) ProposeForLateCameras(p.lateCameras);
                if (p.turning.exchange(false)) TurnRound();
                if (p.jumped.exchange(false)) crossFrom = -1;
                const std::int32_t next = p.nextPosition;
                const auto now = Clock::now();
                const milliseconds pause{FramePauseMs(p.speed)};
                const bool realTime = p.realTime;
                const std::int32_t distance = next >= 0 && crossFrom >= 0 ? std::abs(next - crossFrom) : 0;
                const int step = FrameStep(p.speed);
                const bool crossed =
                    !realTime || distance <= step || now >= crossAt + pause * (distance / step);
                // The end of a slot waits for no clock: the change to the next one runs in the pause.
                if ((next < 0 || next == p.position || (clock.IsDue(now) && crossed)) && AdvanceFrame()) {
                    unreported = p.position;
                    clock.Shown(now, pause);
                    crossFrom = p.position;
                    crossAt = now;
                }
            }
        }
        // Until the last camera has shown the position, or the next one is due; a poll at most.
        if (p.camerasToShow != 0) {
            p.positionShown.Wait(kDispatcherPoll);
        } else {
            std::this_thread::sleep_for(std::min<Clock::duration>(kDispatcherPoll, clock.Left(Clock::now())));
        }
    }
}

void CStorage::EndDispatcher() {
    if (playback_.stopping) {
        for (int c = 0; c < kCameras; ++c) {
            JoinCamera(c);
            pictures_.Event(c).Reset();
            const CameraView view = LockCamera(c);
            if (IsFileOpen(c)) view.VideoFile().Close();
            SetFileOpen(c, false);
        }
    }
    playback_.ClearCameraSets();
}

void CStorage::JoinLateCameras() {
    // A jump under way replaces the slot.
    std::unique_lock slotLock(playback_.slotMutex, std::try_to_lock);
    if (!slotLock.owns_lock()) return;
    const int slot = playback_.currentSlot;
    if (slot != playback_.lateSlot) {
        playback_.lateCameras = 0;
        return;
    }
    for (int c = 0; c < kCameras; ++c) {
        const std::uint32_t bit = CameraMask(c);
        if ((playback_.lateCameras & bit) == 0) continue;
        // The map holds its row and the range its frames already.
        if (IsSlotCached(c, slot)) {
            // It did not show the position, so its next frame is proposed here once more.
            ProposeForLateCameras(bit);
            playback_.lateCameras &= ~bit;
            if (OpenVideo(c, slot, true)) playback_.camerasPlaying.fetch_or(bit);
        } else if (!cache_->CopyPending(c, slot)) {
            playback_.lateCameras &= ~bit;  // its copy failed: it sits this slot out
        }
    }
}

void CStorage::ProposeForLateCameras(std::uint32_t cameras) {
    // As each playing camera does for itself: the position does not skip their frames.
    const int slot = playback_.currentSlot;
    const std::int32_t k = playback_.position - slot * kFramesPerSlot;
    if (slot != playback_.lateSlot || k < 0 || k >= kFramesPerSlot) return;
    const Direction direction = playback_.direction;
    const int step = FrameStep(playback_.speed);
    for (int c = 0; c < kCameras; ++c) {
        if ((cameras & playback_.lateCameras & CameraMask(c)) == 0) continue;
        ProposeStep(c, k, slot * kFramesPerSlot, step, direction);
    }
}

bool CStorage::AdvanceFrame() {
    const std::int32_t next = playback_.nextPosition;
    if (next < 0) {
        playback_.camerasPlaying = 0;
        log_.Write("Завершение слота по условию NextPlayingFrame < 0", CLog::kProgress);
        return false;
    }
    if (playback_.position == next) {
        playback_.camerasPlaying = 0;
        return false;
    }
    log_.Write("Переход #" + std::to_string(playback_.position) + " >>> #" + std::to_string(next),
               CLog::kProgress);
    playback_.position = next;
    playback_.nextPosition = -1;
    const std::uint32_t playing = playback_.camerasPlaying;
    playback_.camerasToShow = playing;
    for (int c = 0; c < kCameras; ++c) {
        if ((playing & CameraMask(c)) != 0) pictures_.Event(c).Set();
    }
    return true;
}

}  // namespace tovira
