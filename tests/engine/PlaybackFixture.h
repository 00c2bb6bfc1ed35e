#pragma once
// An engine playing a small archive headless, as the player drives it: the cameras shown, one
// tile each on a video surface, every position recorded. Frames are 720 x 288 pictures of one
// grey shade that tells which frame a camera decoded.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFormat.h"
#include "Cp1251.h"
#include "DemoArchive.h"
#include "TestSupport.h"
#include "display/Jpeg.h"
#include "display/VideoSurface.h"
#include "engine/Storage.h"

namespace tovira::test {

inline const std::string kDate = "07-04-2005";
constexpr int kTileWidth = 360, kTileHeight = 288;

inline std::uint8_t Shade(std::int32_t frame) {
    return static_cast<std::uint8_t>(40 + frame * 7 % 180);
}

inline std::vector<std::uint8_t> ShadeJpeg(std::uint8_t shade) {
    static std::mutex mutex;
    static std::map<std::uint8_t, std::vector<std::uint8_t>> made;
    std::lock_guard lock(mutex);
    auto& jpeg = made[shade];
    if (jpeg.empty()) {
        std::vector<std::uint8_t> pixels(720 * 288 * 3, shade);
        jpeg.resize(pixels.size());
        int length = 0;
        CJpeg::Encode(pixels.data(), 720, 288, 3, 90, jpeg.data(), 1, length);
        jpeg.resize(static_cast<std::size_t>(length));
    }
    return jpeg;
}

// Frame numbers of a slot from offsets within it.
inline std::vector<std::int32_t> InSlot(int slot, const std::vector<std::int32_t>& offsets) {
    std::vector<std::int32_t> frames;
    for (const std::int32_t o : offsets) frames.push_back(archive::FirstFrameOfSlot(slot) + o);
    return frames;
}

inline std::vector<std::int32_t> Every(int step, int count, int start = 0) {
    std::vector<std::int32_t> offsets;
    for (int i = 0; i < count; ++i) offsets.push_back(start + i * step);
    return offsets;
}

// Writes the camera's slot with one frame at each offset.
inline void Record(const std::string& day, int camera, int slot, const std::vector<std::int32_t>& offsets) {
    std::vector<demo::StoredFrame> frames;
    for (const std::int32_t f : InSlot(slot, offsets)) frames.push_back({f, ShadeJpeg(Shade(f))});
    ASSERT_TRUE(demo::WriteSlot(day, camera, slot, frames));
}

// The sorted union of frame numbers.
inline std::vector<std::int32_t> Union(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
}

inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline bool Near(int value, int expected) {
    return std::abs(value - expected) <= 3;
}

class PositionLog final : public PositionListener {
  public:
    void PositionShown(std::int32_t frame) override {
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
            times_.push_back(std::chrono::steady_clock::now());
        }
        if (onShown) onShown();
    }
    // Set before playback starts; runs on the dispatcher at each position.
    std::function<void()> onShown;
    std::vector<std::int32_t> Frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    std::vector<std::chrono::steady_clock::time_point> Times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        frames_.clear();
        times_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::int32_t> frames_;                          // guarded by mutex_
    std::vector<std::chrono::steady_clock::time_point> times_;  // guarded by mutex_
};

class EngineFixture {
  public:
    TempDir logs;
    ScriptedPrompts prompts;
    // Before the engine: its threads draw here and report there until it is destroyed.
    VideoSurface surface;
    PositionLog positions;
    std::unique_ptr<CStorage> engine = std::make_unique<CStorage>(prompts, logs.str());

    // The cameras shown, the first `tiled` of them (all by default) each in a tile of its own in
    // the order given; the tiles of the others are laid out empty.
    void Show(const std::vector<int>& cameras, std::size_t tiled = SIZE_MAX) {
        for (const int c : cameras) {
            engine->SetCameraName(c, "Камера " + std::to_string(c));
            engine->AddCamera(c);
            engine->SetCameraShown(c, true);
            engine->BuildSlotPresence(c);
            engine->ScanCache(c);
        }
        for (int cell = 0; cell < CStorage::kCells; ++cell) {
            const bool used = cell < static_cast<int>(cameras.size());
            const bool filled = used && static_cast<std::size_t>(cell) < tiled;
            engine->SetCellCamera(cell, filled ? cameras[static_cast<std::size_t>(cell)] : -1);
            engine->SetCellLayout(
                cell,
                used ? CellRect{cell * kTileWidth, 0, (cell + 1) * kTileWidth, kTileHeight} : CellRect{});
        }
        surface.Resize(QSize(static_cast<int>(cameras.size()) * kTileWidth + 6, kTileHeight + 4));
        engine->SetWnd(&surface, nullptr);
        engine->LayOutCells(1.0, 1.0);
        engine->SetPositionListener(&positions);
    }

    // The centre of a tile as drawn: the grey of the picture.
    int TileGrey(int cell) const {
        return qGreen(surface.Pixel(cell * kTileWidth + 3 + kTileWidth / 2, 150));
    }
    // The grey the camera decoded last.
    int PictureGrey(int camera) const { return engine->LockCamera(camera).Picture()[0]; }
    // The picture's height before a reduced decode.
    int FullHeight(int camera) const {
        const PictureFormat format = engine->LockCamera(camera).Format();
        return format.height * format.scale;
    }

    // Held, with the position it rests on shown and told.
    bool WaitHeld() {
        return WaitFor([&] {
            if (!engine->IsHeld() || engine->CamerasToShow() != 0) return false;
            const auto frames = positions.Frames();
            return frames.empty() || frames.back() == engine->PlaybackPosition();
        });
    }

    // Plays from `slot` until playback holds at the end of the day; the positions shown.
    std::vector<std::int32_t> PlayToEnd(Direction direction, int slot) {
        engine->Play(direction, slot);
        EXPECT_TRUE(WaitHeld()) << "playback did not come to rest";
        return positions.Frames();
    }

    // Steps forward, each press after the map of a slot change is ready, until the position
    // passes `frame`.
    void StepForwardPast(std::int32_t frame) {
        for (int press = 0; press < 100 && engine->PlaybackPosition() <= frame; ++press) {
            engine->StepFrame(Direction::Forward);
            ASSERT_TRUE(WaitFor([&] { return !engine->IsMapNotReady(); }));
        }
    }
    // Stepping drew each of these frames of the camera once.
    ::testing::AssertionResult SteppedOnto(int camera, const std::vector<std::int32_t>& frames) const {
        for (const std::int32_t f : frames) {
            const std::string line =
                "StepFrame. #" + std::to_string(camera) + "#. Отображение кадра " + std::to_string(f);
            if (Count(line) != 1)
                return ::testing::AssertionFailure() << line << ": " << Count(line) << " times";
        }
        return ::testing::AssertionSuccess();
    }

    std::string Log() const {
        engine->Log().Flush();
        return Cp1251::ToUtf8(ReadBytes(engine->Log().Path()));
    }
    // The last lines of the log without the lines that repeat for every record or poll.
    std::string LogTail(std::size_t lines) const {
        std::vector<std::string> kept;
        std::istringstream in(Log());
        for (std::string line; std::getline(in, line);) {
            if (line.find("cam: ") == std::string::npos &&
                line.find("Карта не построена") == std::string::npos) {
                kept.push_back(line);
            }
        }
        std::string tail;
        for (std::size_t i = kept.size() > lines ? kept.size() - lines : 0; i < kept.size(); ++i)
            tail += kept[i] + "\n";
        return tail;
    }
    std::size_t Count(const std::string& text) const {
        const std::string log = Log();
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
        return n;
    }
};

}  // namespace tovira::test
