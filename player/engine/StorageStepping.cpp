// CStorage: moving the position by hand and the per-camera frame display: the jump to a slot,
// the search for the next recorded slot, the frame of each position on the camera's playback
// thread, and single-frame stepping with its own slot changes.

#include <algorithm>
#include <thread>

#include "engine/SlotCache.h"
#include "engine/Storage.h"

namespace tovira {
namespace {

// The slot base and the map index of a frame number; k is outside 0..2999 for another slot.
struct SlotFrame {
    std::int32_t base;
    std::int32_t k;
};
SlotFrame Locate(int slot, std::int32_t frame) {
    const std::int32_t base = slot * CStorage::kFramesPerSlot;
    return {base, frame - base};
}

std::int64_t StepTarget(std::int32_t position, int step, Direction direction) {
    return IsForward(direction) ? std::int64_t{position} + step : std::int64_t{position} - step;
}

}  // namespace

struct CStorage::StepPoint {
    int slot = -1;
    std::int32_t position = -1, base = 0, k = 0, first = -1, last = -1;
    int step = 1;
    Direction direction = Direction::Forward;
};

// --- Slots -----------------------------------------------------------------------------------

int CStorage::FindNextSlot(int slot, Direction direction) const {
    auto qualifies = [&](int s) {
        for (int c = 0; c < kCameras; ++c) {
            if (IsCameraShown(c) && cameraSet_.TakesPart(c) && SlotPresence(c, s) != 0) return true;
        }
        return false;
    };
    if (IsForward(direction)) {
        for (int s = std::max(slot + 1, 0); s < kSlots; ++s) {
            if (qualifies(s)) return s;
        }
    } else {
        for (int s = std::min(slot - 1, kSlots - 1); s >= 0; --s) {
            if (qualifies(s)) return s;
        }
    }
    return -1;
}

bool CStorage::SlotHasData(int slot) const {
    for (int c = 0; c < kCameras; ++c) {
        if (IsCameraShown(c) && SlotPresence(c, slot) != 0) return true;
    }
    return false;
}

// --- The jump --------------------------------------------------------------------------------

bool CStorage::HaltForJump() {
    if (playback_.camerasToShow == 0) return true;
    Hold();
    int polls = 0;
    for (; playback_.camerasToShow != 0 && polls < 1000; ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (polls > 998) {
        log_.Write("Нет остановки при переходе", CLog::kError);
        ShowEngineSlot();
        return false;
    }
    return true;
}

bool CStorage::Play(Direction direction, int slot) {
    log_.Write("=========== Прыжок на слот " + std::to_string(slot) + " ==============", CLog::kProgress);
    PlaybackState& p = playback_;
    std::unique_lock slotLock(p.slotMutex);
    // While threads run the dispatcher is held for the whole jump, so that no frame starts between
    // the wait below and the reset of the bit sets (a camera ending its old slot late would take
    // its bit out of the new one).
    const bool wasHeld = p.held;
    if (!p.stopped) Hold();
    if (!HaltForJump()) return false;
    const auto refuse = [&] {
        p.held = wasHeld;
        ShowEngineSlot();
        return false;
    };
    if (p.mapNotReady) return refuse();
    log_.Write("Переход принят", CLog::kProgress);
    p.stopping = false;
    p.direction = direction;
    p.turning = false;  // the jump's slot starts at its own end in the direction
    p.jumped = true;
    if (SlotHasData(slot)) {
        log_.Write("[+] Play: Найден слот", CLog::kProgress);
    } else {
        log_.Write("[-] Play: Не найден слот", CLog::kProgress);
        // The nearest recording after the time asked for, else the nearest before it.
        const int asked = slot;
        slot = FindNextSlot(asked, Direction::Forward);
        if (slot == -1) slot = FindNextSlot(asked, Direction::Backward);
        log_.Write("[!] Play: Slot = " + std::to_string(slot), CLog::kProgress);
        if (slot == -1) return refuse();
    }
    // The dispatcher's next search starts at the slot.
    p.currentSlot = IsForward(direction) ? slot - 1 : slot + 1;
    marks_.ForgetCorners();
    if (!wasHeld && p.stopped) {
        log_.Write("[+] Play: PlayMultiSlot(" + std::to_string(slot) + ")", CLog::kProgress);
        // Cleared before the threads start: the dispatcher may hold at once (no slot to open).
        p.held = false;
        p.stopped = false;
        slotLock.unlock();  // the new dispatcher's slot change takes it
        PlayMultiSlot(slot);
        return true;
    }
    log_.Write("[-] Play: Невозможно проиграть MultiSlot. Останов", CLog::kProgress);
    p.ClearCameraSets();
    p.held = false;
    p.stopped = false;
    return true;
}

// --- Frames ----------------------------------------------------------------------------------

bool CStorage::ProposeNext(int camera, int k, std::int32_t base, int step, Direction direction) {
    const int next = frameMap_.NextRecorded(camera, k, step, direction);
    if (next < 0) return false;
    playback_.Propose(next + base, direction);
    return true;
}

bool CStorage::ProposeClockStep(std::int32_t position, std::int32_t base, int step, Direction direction) {
    if (IsForward(direction)) {
        const std::int32_t end = std::min(frameMap_.SlotLast(), base + kFramesPerSlot - 1);
        if (position >= end) return false;
        playback_.Propose(std::min(position + step, end), direction);
    } else {
        const std::int32_t end = std::max(frameMap_.SlotFirst(), base);
        if (position <= end) return false;
        playback_.Propose(std::max(position - step, end), direction);
    }
    return true;
}

bool CStorage::PositionOutsideSlot(const char* operation, int camera, std::int32_t position, int slot) {
    if (position / kFramesPerSlot == slot) return false;
    log_.Write(std::string(operation) + ". Ошибка кадра в слоте. Камера #" + std::to_string(camera) +
                   ". Кадр #" + std::to_string(position) + ". Расчетный слот #" +
                   std::to_string(position / kFramesPerSlot) + ". Текущий слот #" + std::to_string(slot),
               CLog::kError);
    return true;
}

void CStorage::TurnRound() {
    const Direction direction = playback_.direction;
    const int slot = playback_.currentSlot;
    const std::int32_t position = playback_.position;
    if (slot < 0) return;
    const auto [base, k] = Locate(slot, position);
    if (position < 0 || k < 0 || k >= kFramesPerSlot) {
        // Nothing of this slot shown yet: it starts at its end in the new direction.
        playback_.nextPosition = frameMap_.SlotStart(direction);
        return;
    }
    // Every live camera takes part again, also one whose recording had ended in the old direction.
    playback_.camerasPlaying.fetch_or(LiveMask());
    playback_.nextPosition = -1;
    const int step = FrameStep(playback_.speed);
    for (int c = 0; c < kCameras; ++c) {
        if (IsCameraDisplayed(c, NeedFile::Open) && cameraSet_.TakesPart(c))
            ProposeStep(c, k, base, step, direction);
    }
}

CStorage::CameraStep CStorage::ShowCameraEx(int camera) {
    const std::string tag = "#" + std::to_string(camera) + "#";
    if (playback_.mapNotReady) {
        log_.Write("!ПАУЗА! " + tag + ": Карта не подготовлена", CLog::kProgress);
        return CameraStep::Shown;
    }
    const std::int32_t position = playback_.position;
    const int slot = playback_.currentSlot;
    const CameraStep result =
        PositionOutsideSlot("ShowCameraEx", camera, position, slot) ? CameraStep::SlotEnd : CameraStep::Shown;
    const auto [base, k] = Locate(slot, position);
    if (k < 0 || k >= kFramesPerSlot) return CameraStep::SlotEnd;
    std::int32_t record = MapEntry(camera, k);
    const int step = FrameStep(playback_.speed);
    const Direction direction = playback_.direction;
    const bool forward = IsForward(direction);
    const std::int32_t first = frameMap_.SlotFirst(), last = frameMap_.SlotLast();
    if (forward ? (last < position || last < 0) : (position < first || first < 0)) {
        log_.Write("!СТОП! " + tag + ". Граница: CPF = " + std::to_string(position) +
                       (forward ? " LastFrameNumA = " + std::to_string(last)
                                : " FirstFrameNumA = " + std::to_string(first)),
                   CLog::kProgress);
        return CameraStep::SlotEnd;
    }
    if (!IsCameraDisplayed(camera, NeedFile::Open)) return CameraStep::Shown;
    const bool realTime = playback_.realTime;
    if (!ProposeStep(camera, k, base, step, direction)) {
        log_.Write("!ПАУЗА!" + tag + ". Не найден следующий кадр", CLog::kProgress);
    }
    pictures_.SetLastShown(camera, position);
    // The picture's frame number, for its caption and the test of a stale picture.
    std::int32_t pictureFrame = position;
    if (realTime) {
        // Real time: the camera's latest frame at or before the position, through a gap too.
        const int latest = frameMap_.LatestAtOrBefore(camera, k);
        record = latest < 0 ? FrameMap::kNone : MapEntry(camera, latest);
        pictureFrame = base + latest;
    } else {
        // Fast play: the camera's latest frame between the position and the target.
        const std::int64_t target = StepTarget(position, step, direction);
        if (step > 1 && target >= first && target <= last) {
            const std::int32_t latest =
                frameMap_.LatestRecorded(camera, base, position, static_cast<std::int32_t>(target));
            if (latest >= 0) record = latest;
        }
    }
    if (record < 0) {
        log_.Write(tag + ". Простой по условию position (" + std::to_string(record) + ") < 0",
                   CLog::kProgress);
        return CameraStep::Shown;
    }
    const CameraView view = LockCamera(camera);
    // A picture stays up over the positions that follow it: it is read once, and dims as a stale
    // one once the position has gone far past it.
    if (realTime && view.Overlay().frame == pictureFrame && view.Buffers().decoded != 0) return result;
    std::int32_t frameRead = 0;
    if (!ReadFrame(view, record, frameRead)) return CameraStep::Shown;
    playback_.lastShown = position;
    CameraBuffers& cam = view.Buffers();
    if (cam.decoded == 0 && cameraSet_.TakesPart(camera)) {
        cam.decoded = 1;
        if (DecodeFrame(view)) {
            SetOverlay(view, pictureFrame);
            if (!noDraw_) DrawCamera(view, NeedFile::Open);
        }
    }
    return result;
}

// --- Stepping --------------------------------------------------------------------------------

bool CStorage::TakeStep(Direction direction) {
    const bool forward = IsForward(direction);
    const std::int32_t position = playback_.position, next = playback_.nextPosition;
    log_.Write(std::string(forward ? "!ШАГ>! " : "!ШАГ<! ") + std::to_string(position) + " >>> " +
                   std::to_string(next),
               CLog::kProgress);
    // The previous step went the other way: this press only turns round.
    if (forward ? next < position : next > position) {
        playback_.nextPosition = position;
        return false;
    }
    if (next < 0) playback_.nextPosition = position;
    if (playback_.nextPosition != -1) playback_.position = playback_.nextPosition.load();
    return true;
}

bool CStorage::StepCamera(int camera, const StepPoint& at) {
    const std::string tag = "#" + std::to_string(camera) + "#. ";
    bool ok = !PositionOutsideSlot("StepFrame", camera, at.position, at.slot);
    bool proposed = false;
    std::int32_t record = -1;
    if (ok) {
        record = MapEntry(camera, at.k);
        if (CameraLastFrame(camera) < at.position || at.position < CameraFirstFrame(camera)) ok = false;
        proposed = ProposeNext(camera, at.k, at.base, at.step, at.direction);
        if (!proposed) log_.Write(tag + "Не найден новый кадр", CLog::kProgress);
        if (record < 0 || at.position < at.first || at.position > at.last) ok = false;
    }
    // Fast step: the camera's latest frame between the position and the target is shown, as in
    // playback (the position's own entry may be a gap, which has nothing to read).
    // Wide: an index record may carry any frame number, and the range runs to it.
    const std::int64_t target = StepTarget(at.position, at.step, at.direction);
    if (at.step > 1 && target >= at.first && target <= at.last) {
        const auto to = static_cast<std::int32_t>(target);
        if (const std::int32_t latest = frameMap_.LatestRecorded(camera, at.base, at.position, to);
            latest >= 0) {
            ok = true;
            record = latest;
        }
    }
    if (!ok) return proposed;
    log_.Write("StepFrame. " + tag + "Отображение кадра " + std::to_string(at.position), CLog::kProgress);
    const CameraView view = LockCamera(camera);
    std::int32_t frameRead = 0;
    if (!ReadFrame(view, record, frameRead)) return proposed;
    std::fill_n(view.Picture(), kPictureBytes, 0);
    if (!DecodeFrame(view)) return proposed;
    view.Buffers().decoded = 1;
    playback_.lastShown = frameRead;
    SetOverlay(view, at.position);
    DrawCamera(view, NeedFile::Open);
    return proposed;
}

void CStorage::StepFrame(Direction direction) {
    if (playback_.mapNotReady || !TakeStep(direction)) return;
    playback_.nextPosition = -1;
    playback_.direction = direction;
    StepPoint at;
    at.slot = playback_.currentSlot;
    at.position = playback_.position;
    at.first = frameMap_.SlotFirst();
    at.last = frameMap_.SlotLast();
    const SlotFrame located = Locate(at.slot, at.position);
    at.base = located.base;
    at.k = located.k;
    at.step = FrameStep(playback_.speed);
    at.direction = direction;
    bool proposed = false;
    for (int i = 0; i < CameraCount(); ++i) {
        const int c = CameraAt(i);
        if (!ValidCamera(c) || !IsCameraDisplayed(c, NeedFile::Open) || !cameraSet_.TakesPart(c)) continue;
        proposed = StepCamera(c, at) || proposed;
    }
    if (playback_.nextPosition < 0) playback_.nextPosition = playback_.position.load();
    RedrawStalePictures();
    // Outside the slot's range no camera's frame counts as the next one.
    if (proposed && at.position >= at.first && at.position <= at.last) return;
    log_.Write("StepFrame. Завершение слота", CLog::kProgress);
    playback_.mapNotReady = true;
    if (archive_.mode == ArchiveMode::Network) {
        GoNextSlotNetwork();
    } else {
        GoNextSlot();
    }
}

void CStorage::EndRangeStep() {
    playback_.nextPosition = frameMap_.SlotEnd(playback_.direction);
}

bool CStorage::GoNextSlot() {
    return StepToNextSlot(ArchiveMode::Local);
}

bool CStorage::GoNextSlotNetwork() {
    return StepToNextSlot(ArchiveMode::Network);
}

bool CStorage::StepToNextSlot(ArchiveMode mode) {
    const bool network = mode == ArchiveMode::Network;
    std::lock_guard slotLock(playback_.slotMutex);
    playback_.ClearCameraSets();
    ResetLiveEvents();
    playback_.newFrame = false;
    const int current = playback_.currentSlot;
    int next = FindNextSlot(current, playback_.direction);
    playback_.mapNotReady = true;
    const int folder = FolderOfSlot(next);
    if (next >= 0 && folder >= 0) archive_.UseDateFolder(folder);
    if (folder < 0) next = -1;
    if (next < 0) {
        // No further slot: the next press shows the end of the range again.
        EndRangeStep();
        playback_.mapNotReady = false;
        return true;
    }
    frameMapThread_.Wait();
    log_.Write("GoNextSlot. Переход из слота " + std::to_string(current) + " в " + std::to_string(next),
               CLog::kProgress);
    log_.Write("Переход на следующий слот. #" + std::to_string(current) + " в #" + std::to_string(next),
               CLog::kProgress);
    playback_.currentSlot = next;
    CloseAllFiles();
    const bool caching = network && CachingOn();
    if (caching) cache_->CopySlotNow(next, "GoNextSlotNetwork");
    std::uint32_t opened = 0;
    bool allOpened = true;
    for (int c = 0; c < kCameras; ++c) {
        // Locally every shown camera is tried; on the network only those that have the slot.
        if (!IsCameraShown(c) || (network && SlotPresence(c, next) == 0)) continue;
        if (OpenVideo(c, next, caching)) {
            opened |= CameraMask(c);
        } else {
            allOpened = false;
        }
    }
    playback_.camerasPlaying.fetch_or(opened);
    // The map-not-ready flag stays set until the build below ends, so that no step reads the map
    // while it is written.
    if (network ? !allOpened : opened == 0) EndRangeStep();
    SlotChanged(next);
    if (!StartFrameMap()) {
        prompts_.Message("Error creating mapping thread");
        playback_.mapNotReady = false;
        return false;
    }
    return true;
}

}  // namespace tovira
