// CStorage: moving the position by hand and putting one camera's frame on the screen: the jump
// to a slot, the search for the next recorded slot, the per-camera frame display of the playback
// threads, single-frame stepping with its own slot changes, and marks on a picture.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "display/Jpeg.h"
#include "display/VideoSurface.h"
#include "engine/SlotCache.h"
#include "engine/Storage.h"

namespace tovira {
namespace {

constexpr QPoint kUnset{-1, -1};

// The slot base and the map index of a frame number; k is outside 0..2999 for another slot.
struct SlotFrame {
    std::int32_t base;
    std::int32_t k;
};
SlotFrame Locate(int slot, std::int32_t frame) {
    const std::int32_t base = slot * CStorage::kFramesPerSlot;
    return {base, frame - base};
}

}  // namespace

// --- Slots -----------------------------------------------------------------------------------

int CStorage::FindNextSlot(int slot, int direction) const {
    const int solo = solo_;
    auto qualifies = [&](int s) {
        for (int c = 0; c < kCameras; ++c) {
            if (IsCameraShown(c) && (solo < 0 || c == solo) && SlotPresence(c, s) != 0) return true;
        }
        return false;
    };
    if (direction == 0) {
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

bool CStorage::Play(int direction, int slot) {
    log_.Write("=========== Прыжок на слот " + std::to_string(slot) + " ==============", CLog::kProgress);
    std::unique_lock slotLock(slotMutex_);
    // While threads run the dispatcher is held for the whole jump, so that no frame starts between
    // the wait below and the reset of the bit sets (a camera ending its old slot late would take
    // its bit out of the new one).
    const bool wasHeld = held_;
    if (!stopped_) Hold();
    if (dwShow != 0) {
        Hold();
        int polls = 0;
        for (; dwShow != 0 && polls < 1000; ++polls)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (polls > 998) {
            log_.Write("Нет остановки при переходе", CLog::kError);
            ShowEngineSlot();
            return false;
        }
    }
    const auto refuse = [&] {
        held_ = wasHeld;
        ShowEngineSlot();
        return false;
    };
    if (mapNotReady_) return refuse();
    log_.Write("Переход принят", CLog::kProgress);
    stopping_ = false;
    direction_ = direction;
    turning_ = false;  // the jump's slot starts at its own end in the direction
    if (SlotHasData(slot)) {
        log_.Write("[+] Play: Найден слот", CLog::kProgress);
    } else {
        log_.Write("[-] Play: Не найден слот", CLog::kProgress);
        // The nearest recording after the time asked for, else the nearest before it.
        const int asked = slot;
        slot = FindNextSlot(asked, 0);
        if (slot == -1) slot = FindNextSlot(asked, 1);
        log_.Write("[!] Play: Slot = " + std::to_string(slot), CLog::kProgress);
        if (slot == -1) return refuse();
    }
    // The dispatcher's next search starts at the slot.
    currentSlot_ = direction == 0 ? slot - 1 : slot + 1;
    markCell_ = -1;
    markFirst_ = markSecond_ = kUnset;
    if (!wasHeld && stopped_) {
        log_.Write("[+] Play: PlayMultiSlot(" + std::to_string(slot) + ")", CLog::kProgress);
        // Cleared before the threads start: the dispatcher may hold at once (no slot to open).
        held_ = false;
        stopped_ = false;
        slotLock.unlock();  // the new dispatcher's slot change takes it
        PlayMultiSlot(slot);
        return true;
    }
    log_.Write("[-] Play: Невозможно проиграть MultiSlot. Останов", CLog::kProgress);
    dwPlaying = 0;
    dwShow = 0;
    held_ = false;
    stopped_ = false;
    return true;
}

// --- Frames ----------------------------------------------------------------------------------

int CStorage::NextMapIndex(int camera, int k, int step, bool forward) const {
    if (forward) {
        for (int j = k + step; j < kFramesPerSlot; ++j) {
            if (MapEntry(camera, j) >= 0) return j;
        }
    } else {
        for (int j = k - step; j >= 0; --j) {
            if (MapEntry(camera, j) >= 0) return j;
        }
    }
    return -1;
}

void CStorage::TurnRound() {
    const bool forward = direction_ == 0;
    const int slot = currentSlot_;
    const std::int32_t cpf = CPF;
    if (slot < 0) return;
    const auto [base, k] = Locate(slot, cpf);
    if (cpf < 0 || k < 0 || k >= kFramesPerSlot) {
        // Nothing of this slot shown yet: it starts at its end in the new direction.
        NextPlayingFrame = forward ? FirstFrameNumA.load() : LastFrameNumA.load();
        return;
    }
    // Every live camera takes part again, also one whose recording had ended in the old direction.
    dwPlaying.fetch_or(LiveMask());
    NextPlayingFrame = -1;
    const int step = FrameStep(speed_), solo = solo_;
    for (int c = 0; c < kCameras; ++c) {
        if (!IsCameraDisplayed(c, true) || (solo >= 0 && c != solo)) continue;
        const int next = NextMapIndex(c, k, step, forward);
        if (next >= 0) CasNextFrame(next + base, forward);
    }
}

void CStorage::CasNextFrame(std::int32_t proposal, bool forward) {
    // The nearest proposal in the playing direction wins; cameras propose at the same time.
    std::int32_t current = NextPlayingFrame.load();
    while ((current < 0 || (forward ? proposal < current : proposal > current)) &&
           !NextPlayingFrame.compare_exchange_weak(current, proposal)) {
    }
}

bool CStorage::ReadFrame(int camera, std::int32_t position, std::int32_t& frameRead) {
    Camera& cam = cameras_[Index(camera)];
    const std::string tag = "#" + std::to_string(camera) + "#. ";
    frameRead = 0;
    // A remote seek has no answer: a failed one shows in the read that follows.
    if (cam.file.Seek(position, 0) < 0 && !cam.file.IsRemote()) {
        if (cam.file.IsOpen()) log_.Write("Bad Seek", CLog::kError);
        log_.Write("Seek Error", CLog::kError);
        return false;
    }
    // Frame number and length in one read: one request fewer per frame on the network.
    std::array<std::uint8_t, archive::kFrameHeaderSize> header{};
    const std::int64_t n = cam.file.Read(header.data(), header.size());
    if (n < 4) {
        log_.Write(tag + "Ошибка позиции в файле 0", CLog::kError);
        return false;
    }
    frameRead = archive::GetInt32(header.data());
    const std::uint32_t length = n == static_cast<std::int64_t>(header.size())
                                     ? static_cast<std::uint32_t>(archive::GetInt32(header.data() + 4))
                                     : 0;
    // Other lengths are skipped without a word; the buffer holds every showable length.
    if (!archive::IsShowableLength(length)) return true;
    static_assert(kFrameBufferBytes >= archive::kMaxFrameLength - 1);
    if (cam.file.Read(cam.frame.get(), length) != static_cast<std::int64_t>(length)) {
        log_.Write(tag + "Ошибка чтения кадра " + std::to_string(frameRead), CLog::kError);
        return false;
    }
    cam.decoded = 0;
    cam.pictureFromFrame = false;
    newFrame_ = true;
    cam.frameLength = static_cast<std::int32_t>(length);
    return true;
}

void CStorage::WidenRows(std::uint8_t* picture, int width, int height, int channels) {
    const auto from = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const auto to = static_cast<std::size_t>(CVideoDraw::kWidth) * static_cast<std::size_t>(channels);
    // Bottom row first: each row moves to a place at or after its own, past every row not yet moved.
    for (int y = height - 1; y >= 0; --y) {
        const auto row = static_cast<std::size_t>(y);
        std::memmove(picture + row * to, picture + row * from, from);
        std::memset(picture + row * to + from, 0, to - from);
    }
}

int CStorage::ReductionForTile(int pictureWidth, int pictureHeight, int tileWidth, int tileHeight) {
    if (tileWidth <= 0 || tileHeight <= 0) return 1;
    int reduction = 1;
    for (const int r : {2, 4}) {
        if (tileWidth * r <= pictureWidth && tileHeight * r <= pictureHeight) reduction = r;
    }
    return reduction;
}

int CStorage::PictureReduction(int camera, int width, int height) const {
    const CVideoDraw* renderer = cameras_[Index(camera)].renderer.get();
    if (!reducedDecode_ || fullScreen_ || !renderer || renderer->HasMarkedArea()) return 1;
    int tileWidth = 0, tileHeight = 0;
    {
        std::lock_guard lock(cellsMutex_);
        for (std::size_t i = 0; i < cellCamera_.size(); ++i) {
            if (cellCamera_[i] != camera || !cellLayout_[i].IsSet()) continue;
            tileWidth = std::max(tileWidth, cellScreen_[i].Width());
            tileHeight = std::max(tileHeight, cellScreen_[i].Height());
        }
    }
    return ReductionForTile(width, height, tileWidth, tileHeight);
}

bool CStorage::DecodeFrame(int camera) {
    Camera& cam = cameras_[Index(camera)];
    const auto length = static_cast<std::size_t>(cam.frameLength.load());
    int width = 0, height = 0, channels = 0;
    cam.pictureFromFrame = false;
    // Only the two heights the renderer shows whole are reduced: it shows 288 rows of any other.
    if (CJpeg::Header(cam.frame.get(), length, width, height, channels) && channels != 4 &&
        width <= CVideoDraw::kWidth && (height == CVideoDraw::kFullHeight || height == CVideoDraw::kHalfHeight)) {
        const int reduction = PictureReduction(camera, width, height);
        if (reduction > 1) {
            const int rowPixels = CVideoDraw::kWidth / reduction;
            if (!CJpeg::DecodeScaled(cam.frame.get(), length, reduction, cam.picture.get(), kPictureBytes,
                                     rowPixels * 4, width, height)) {
                return false;
            }
            // A narrower picture is shown left-aligned on black, as at full size.
            auto* pixels = reinterpret_cast<std::uint32_t*>(cam.picture.get());
            for (int y = 0; y < height && width < rowPixels; ++y) {
                std::fill(pixels + y * rowPixels + width, pixels + (y + 1) * rowPixels, 0xFF000000u);
            }
            cam.format = PictureFormat{rowPixels, height, static_cast<std::int16_t>(8 * channels),
                                       static_cast<std::int16_t>(reduction)};
            cam.pictureFromFrame = true;
            return true;
        }
    }
    const bool decoded = CJpeg::Decode(cam.frame.get(), length, cam.picture.get(), kPictureBytes, 0, width,
                                       height, channels);
    // A picture that did not decode whole is not drawn: its buffer may hold a part of it.
    if (!decoded) return false;
    // The renderer reads rows of 720 pixels: a wider or taller picture cannot be shown, and a
    // narrower one is widened in place, its rows left-aligned on black.
    if (width > CVideoDraw::kWidth || height > CVideoDraw::kFullHeight) return false;
    if (width < CVideoDraw::kWidth) WidenRows(cam.picture.get(), width, height, channels);
    cam.format = PictureFormat{CVideoDraw::kWidth, height, static_cast<std::int16_t>(8 * channels), 1};
    cam.pictureFromFrame = true;
    return true;
}

void CStorage::SetOverlay(int camera, std::int32_t frame) {
    OverlayInfo& overlay = cameras_[Index(camera)].overlay;
    const std::string name = CameraName(camera);
    const std::size_t length = Utf8Prefix(name, overlay.text.size() - 1);
    overlay.text.fill(0);
    std::memcpy(overlay.text.data(), name.data(), length);
    overlay.frame = frame;
}

int CStorage::ShowCameraEx(int camera) {
    const std::string tag = "#" + std::to_string(camera) + "#";
    if (mapNotReady_) {
        log_.Write("!ПАУЗА! " + tag + ": Карта не подготовлена", CLog::kProgress);
        return 0;
    }
    int result = 0;
    const std::int32_t cpf = CPF;
    const int slot = currentSlot_;
    if (cpf / kFramesPerSlot != slot) {
        log_.Write("ShowCameraEx. Ошибка кадра в слоте. Камера #" + std::to_string(camera) + ". Кадр #" +
                       std::to_string(cpf) + ". Расчетный слот #" + std::to_string(cpf / kFramesPerSlot) +
                       ". Текущий слот #" + std::to_string(slot),
                   CLog::kError);
        result = 1;
    }
    const auto [base, k] = Locate(slot, cpf);
    if (k < 0 || k >= kFramesPerSlot) return 1;
    std::int32_t position = MapEntry(camera, k);
    const int step = FrameStep(speed_);
    const bool forward = direction_ == 0;
    const std::int32_t first = FirstFrameNumA, last = LastFrameNumA;
    std::int32_t target = 0;
    if (forward) {
        if (last < cpf || last < 0) {
            log_.Write("!СТОП! " + tag + ". Граница: CPF = " + std::to_string(cpf) +
                           " LastFrameNumA = " + std::to_string(last),
                       CLog::kProgress);
            return 1;
        }
        target = cpf + step;
        if (!IsCameraDisplayed(camera, true)) return 0;
        const int found = NextMapIndex(camera, k, step, true);
        if (found < 0) {
            log_.Write("!ПАУЗА!" + tag + ". Не найден следующий кадр", CLog::kProgress);
        } else {
            CasNextFrame(found + base, true);
        }
    } else {
        if (cpf < first || first < 0) {
            log_.Write("!СТОП! " + tag + ". Граница: CPF = " + std::to_string(cpf) +
                           " FirstFrameNumA = " + std::to_string(first),
                       CLog::kProgress);
            return 1;
        }
        target = cpf - step;
        if (!IsCameraDisplayed(camera, true)) return 0;
        const int found = NextMapIndex(camera, k, step, false);
        if (found < 0) {
            log_.Write("!ПАУЗА!" + tag + ". Не найден следующий кадр", CLog::kProgress);
        } else {
            CasNextFrame(found + base, false);
        }
    }
    cameras_[Index(camera)].lastShown = cpf;
    // Fast play: the camera's latest frame between the position and the target.
    if (step > 1 && target >= first && target <= last) {
        const std::int32_t from = std::max(std::min(cpf, target) - base, 0);
        const std::int32_t to = std::min(std::max(cpf, target) - base, kFramesPerSlot - 1);
        for (std::int32_t j = from; j <= to; ++j) {
            const std::int32_t entry = MapEntry(camera, j);
            if (entry >= 0) position = entry;
        }
    }
    if (position < 0) {
        log_.Write(tag + ". Простой по условию position (" + std::to_string(position) + ") < 0",
                   CLog::kProgress);
        return 0;
    }
    std::lock_guard lock(cameraLocks_[Index(camera)]);
    std::int32_t frameRead = 0;
    if (!ReadFrame(camera, position, frameRead)) return 0;
    lastShown_ = cpf;
    const int solo = solo_;
    Camera& cam = cameras_[Index(camera)];
    if (cam.decoded == 0 && (solo < 0 || camera == solo)) {
        cam.decoded = 1;
        if (DecodeFrame(camera)) {
            SetOverlay(camera, cpf);
            if (!noDraw_) DrawCamera(camera, true);
        }
    }
    return result;
}

// --- Stepping --------------------------------------------------------------------------------

void CStorage::StepFrame(int direction) {
    if (mapNotReady_) return;
    const bool forward = direction == 0;
    {
        const std::int32_t cpf = CPF, next = NextPlayingFrame;
        log_.Write(std::string(forward ? "!ШАГ>! " : "!ШАГ<! ") + std::to_string(cpf) + " >>> " +
                       std::to_string(next),
                   CLog::kProgress);
        // The previous step went the other way: this press only turns round.
        if (forward ? next < cpf : next > cpf) {
            NextPlayingFrame = cpf;
            return;
        }
        if (next < 0) NextPlayingFrame = cpf;
        if (NextPlayingFrame != -1) CPF = NextPlayingFrame.load();
    }
    NextPlayingFrame = -1;
    direction_ = direction;
    const int step = FrameStep(speed_);
    const int slot = currentSlot_;
    const std::int32_t cpf = CPF, first = FirstFrameNumA, last = LastFrameNumA;
    const auto [base, k] = Locate(slot, cpf);
    const int solo = solo_;
    bool found = false;
    for (int i = 0; i < CameraCount(); ++i) {
        const int c = CameraAt(i);
        if (!ValidCamera(c) || !IsCameraDisplayed(c, true) || (solo >= 0 && c != solo)) continue;
        const std::string tag = "#" + std::to_string(c) + "#. ";
        bool ok = true;
        std::int32_t position = -1;
        if (cpf / kFramesPerSlot != slot) {
            log_.Write("StepFrame. Ошибка кадра в слоте. Камера #" + std::to_string(c) + ". Кадр #" +
                           std::to_string(cpf) + ". Расчетный слот #" + std::to_string(cpf / kFramesPerSlot) +
                           ". Текущий слот #" + std::to_string(slot),
                       CLog::kError);
            ok = false;
        }
        if (ok) {
            position = MapEntry(c, k);
            if (CameraLastFrame(c) < cpf || cpf < CameraFirstFrame(c)) ok = false;
            const int next = NextMapIndex(c, k, step, forward);
            if (next < 0) {
                log_.Write(tag + "Не найден новый кадр", CLog::kProgress);
            } else {
                CasNextFrame(next + base, forward);
                found = true;
            }
            if (position < 0) ok = false;
            if (cpf < first || cpf > last) {
                ok = false;
                found = false;
            }
        }
        // Fast step: the camera's latest frame between the position and the target is shown, as in
        // playback (the position's own entry may be a gap, which has nothing to read).
        // Wide: an index record may carry any frame number, and the range runs to it.
        const std::int64_t wide = forward ? std::int64_t{cpf} + step : std::int64_t{cpf} - step;
        if (step > 1 && wide >= first && wide <= last) {
            const auto target = static_cast<std::int32_t>(wide);
            std::int32_t latest = -1;
            const std::int32_t from = std::max(std::min(cpf, target) - base, 0);
            const std::int32_t to = std::min(std::max(cpf, target) - base, kFramesPerSlot - 1);
            for (std::int32_t j = from; j <= to; ++j) {
                if (MapEntry(c, j) >= 0) latest = MapEntry(c, j);
            }
            if (latest >= 0) {
                ok = true;
                position = latest;
            }
        }
        if (!ok) continue;
        log_.Write("StepFrame. " + tag + "Отображение кадра " + std::to_string(cpf), CLog::kProgress);
        std::lock_guard lock(cameraLocks_[Index(c)]);
        std::int32_t frameRead = 0;
        if (!ReadFrame(c, position, frameRead)) continue;
        Camera& cam = cameras_[Index(c)];
        std::fill_n(cam.picture.get(), kPictureBytes, 0);
        if (!DecodeFrame(c)) continue;
        cam.decoded = 1;
        lastShown_ = frameRead;
        SetOverlay(c, cpf);
        DrawCamera(c, true);
    }
    if (NextPlayingFrame < 0) NextPlayingFrame = CPF.load();
    RedrawStalePictures();
    if (found) return;
    log_.Write("StepFrame. Завершение слота", CLog::kProgress);
    mapNotReady_ = true;
    if (mode_ == kNetwork) {
        GoNextSlotNetwork();
    } else {
        GoNextSlot();
    }
}

void CStorage::EndRangeStep() {
    NextPlayingFrame = direction_ == 0 ? LastFrameNumA.load() : FirstFrameNumA.load();
}

bool CStorage::GoNextSlot() {
    return StepToNextSlot(false);
}

bool CStorage::GoNextSlotNetwork() {
    return StepToNextSlot(true);
}

bool CStorage::StepToNextSlot(bool network) {
    std::lock_guard slotLock(slotMutex_);
    dwPlaying = 0;
    dwShow = 0;
    ResetLiveEvents();
    newFrame_ = false;
    const int current = currentSlot_;
    int next = FindNextSlot(current, direction_);
    mapNotReady_ = true;
    const int folder = FolderOfSlot(next);
    if (next >= 0 && folder >= 0) UseDateFolder(folder);
    if (folder < 0) next = -1;
    if (next < 0) {
        // No further slot: the next press shows the end of the range again.
        EndRangeStep();
        mapNotReady_ = false;
        return true;
    }
    frameMapThread_.Wait();
    log_.Write("GoNextSlot. Переход из слота " + std::to_string(current) + " в " + std::to_string(next),
               CLog::kProgress);
    log_.Write("Переход на следующий слот. #" + std::to_string(current) + " в #" + std::to_string(next),
               CLog::kProgress);
    currentSlot_ = next;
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
    dwPlaying.fetch_or(opened);
    // The map-not-ready flag stays set until the build below ends, so that no step reads the map
    // while it is written.
    if (network ? !allOpened : opened == 0) EndRangeStep();
    SlotChanged(next);
    if (!StartFrameMap()) {
        prompts_.Message("Error creating mapping thread");
        mapNotReady_ = false;
        return false;
    }
    return true;
}

// --- Marks -----------------------------------------------------------------------------------

int CStorage::CellUnder(QPoint point) const {
    for (int cell = kCells - 1; cell >= 0; --cell) {
        const CellRect r = CellScreen(cell);
        if (r.IsSet() && point.x() >= r.left && point.x() < r.right && point.y() >= r.top &&
            point.y() < r.bottom) {
            return cell;
        }
    }
    return -1;
}

void CStorage::ClearMark() {
    const int cell = markCell_;
    markCell_ = -1;
    markFirst_ = markSecond_ = markMouse_ = kUnset;
    if (cell < 0) return;
    const int camera = cell == kCells ? solo_.load() : CellCamera(cell);
    CVideoDraw* renderer =
        cell == kCells ? fullScreenRenderer_.get() : (ValidCamera(camera) ? Renderer(camera) : nullptr);
    if (!renderer) return;
    renderer->SetMark(kUnset, kUnset, kUnset);
    std::lock_guard lock(cameraLocks_[Index(camera)]);
    DrawCamera(camera, false);
}

void CStorage::MarkPoint(int kind, QPoint point) {
    int cell = -1, camera = -1;
    CellRect rect;
    CVideoDraw* renderer = nullptr;
    if (fullScreen_ && ValidCamera(solo_) && fullScreenRenderer_ && fullScreenSurface_) {
        cell = kCells;
        camera = solo_;
        const QSize size = fullScreenSurface_->Size();
        rect = CellRect{0, 0, size.width(), size.height()};
        renderer = fullScreenRenderer_.get();
    } else {
        // The cell under the point, without HitCell's change of the highlighted cell: a mouse
        // move would otherwise switch the highlight on every event.
        cell = CellUnder(point);
        if (cell < 0) return;
        camera = CellCamera(cell);
        if (!ValidCamera(camera)) return;
        rect = CellScreen(cell);
        renderer = Renderer(camera);
    }
    if (!renderer || rect.Width() <= 0 || rect.Height() <= 0) return;
    const QPoint at((point.x() - rect.left) * CVideoDraw::kWidth / rect.Width(),
                    (point.y() - rect.top) * CVideoDraw::kHalfHeight / rect.Height());
    if (cell != markCell_) ClearMark();
    markCell_ = cell;
    if (kind == kMarkMove) {
        markMouse_ = at;
    } else if (markFirst_.x() >= 0 && markSecond_.x() >= 0) {
        markFirst_ = markSecond_ = markMouse_ = kUnset;  // a third click starts over
    } else if (markFirst_.x() < 0) {
        markFirst_ = at;
    } else if (at.x() != markFirst_.x() && at.y() != markFirst_.y()) {
        markSecond_ = at;
    }
    renderer->SetMark(markFirst_, markSecond_, markMouse_);
    std::lock_guard lock(cameraLocks_[Index(camera)]);
    DrawCamera(camera, false);
}

std::optional<CStorage::MarkedArea> CStorage::Marked() const {
    if (markCell_ < 0 || markFirst_.x() < 0 || markSecond_.x() < 0) return std::nullopt;
    const int camera = markCell_ == kCells ? solo_.load() : CellCamera(markCell_);
    if (!ValidCamera(camera)) return std::nullopt;
    // The part of the picture the tile enlarges: the far corner's row and column are outside it.
    const QPoint topLeft(std::min(markFirst_.x(), markSecond_.x()), std::min(markFirst_.y(), markSecond_.y()));
    const QSize size(std::abs(markFirst_.x() - markSecond_.x()), std::abs(markFirst_.y() - markSecond_.y()));
    const QRect area = QRect(topLeft, size) & QRect(0, 0, CVideoDraw::kWidth, CVideoDraw::kHalfHeight);
    if (area.isEmpty()) return std::nullopt;
    return MarkedArea{markCell_, camera, area};
}

void CStorage::EndMark() {
    ClearMark();
}

void CStorage::SetDragging(bool on) {
    dragging_ = on;
    if (!on) EndMark();
}

}  // namespace tovira
