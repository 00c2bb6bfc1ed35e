// Playback and stepping of local archives: the common clock of the cameras, slot changes and
// their ends, jumps, pause and resume, speeds, stepping across slots, the frame map, and damaged
// or vanishing files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <numeric>

#include "ArchiveFixture.h"
#include "GuiEnvironment.h"
#include "PlaybackFixture.h"

namespace {

using namespace tovira::test;
using std::chrono::milliseconds;
using tovira::CameraView;
using tovira::CellRect;
using tovira::CStorage;
using tovira::Direction;
using tovira::VideoSurface;

class PlaybackTest : public ::testing::Test, public EngineFixture {
  protected:
    TempDir root;
    const std::string day = root / kDate;

    void TearDown() override {
        if (HasFailure()) std::cerr << "engine log, last lines:\n" << LogTail(60);
    }

    void Open(const std::vector<int>& cameras) {
        ASSERT_TRUE(engine->InitSystem(5, 4, std::vector<std::string>{root.str()}));
        ASSERT_TRUE(engine->SelectDate(kDate));
        Show(cameras);
    }
};

TEST_F(PlaybackTest, CamerasRecordedAtDifferentRatesShareOneClock) {
    const auto even = Every(2, 21), third = Every(3, 15);  // 0..40 and 0..42
    Record(day, 0, 100, even);
    Record(day, 1, 100, third);
    Open({0, 1});

    EXPECT_EQ(PlayToEnd(Direction::Forward, 100), Union(InSlot(100, even), InSlot(100, third)));
    // Each camera rests on its own last frame, drawn into its own tile.
    const std::int32_t base = 100 * CStorage::kFramesPerSlot;
    EXPECT_EQ(engine->PlaybackPosition(), base + 42);
    EXPECT_EQ(engine->LockCamera(0).Overlay().frame, base + 40);
    EXPECT_EQ(engine->LockCamera(1).Overlay().frame, base + 42);
    EXPECT_STREQ(engine->LockCamera(1).Overlay().text.data(), "Камера 1");
    EXPECT_TRUE(Near(PictureGrey(0), Shade(base + 40)));
    EXPECT_TRUE(Near(TileGrey(0), Shade(base + 40))) << TileGrey(0);
    EXPECT_TRUE(Near(TileGrey(1), Shade(base + 42))) << TileGrey(1);
    EXPECT_EQ(engine->CurrentSlot(), 100);
    EXPECT_EQ(engine->ViewSlot(), 100);
}

TEST_F(PlaybackTest, GapsAndEmptySlotsAreSkippedAndEitherDirectionEndsHolding) {
    Record(day, 0, 10, {0, 1, 2, 500, 501});
    Record(day, 0, 12, {7, 8});
    Record(day, 1, 12, {8, 9});
    Record(day, 1, 14, {});  // a slot file without frames: the dispatcher moves past it
    Open({0, 1});
    const std::vector<std::int32_t> forward =
        Union(InSlot(10, {0, 1, 2, 500, 501}), Union(InSlot(12, {7, 8}), InSlot(12, {8, 9})));

    EXPECT_EQ(PlayToEnd(Direction::Forward, 10), forward);
    EXPECT_EQ(engine->PlaybackPosition(), forward.back());
    EXPECT_EQ(engine->CurrentSlot(), 14);

    engine->Stop();
    positions.Clear();
    EXPECT_EQ(PlayToEnd(Direction::Backward, 12),
              std::vector<std::int32_t>(forward.rbegin(), forward.rend()));
    EXPECT_EQ(engine->PlaybackPosition(), forward.front());
    EXPECT_EQ(engine->CurrentSlot(), 10);
    EXPECT_GE(Count("Диспетчер. Переход на слот -1"), 2u);
}

TEST_F(PlaybackTest, PlayOnASlotWithoutRecordingStartsAtTheNextRecordedOne) {
    Record(day, 0, 130, {5, 6});
    Open({0});

    EXPECT_EQ(PlayToEnd(Direction::Forward, 100), InSlot(130, {5, 6}));
    const std::string log = Log();
    const auto notFound = log.find("[-] Play: Не найден слот");
    ASSERT_NE(notFound, std::string::npos);
    EXPECT_NE(log.find("[!] Play: Slot = 130", notFound), std::string::npos);

    // Nothing after the slot: the nearest recording before it.
    engine->Stop();
    positions.Clear();
    EXPECT_TRUE(engine->Play(Direction::Forward, 131));
    EXPECT_TRUE(WaitHeld());
    EXPECT_EQ(positions.Frames(), InSlot(130, {5, 6}));
    EXPECT_EQ(engine->ViewSlot(), 130);

    // A day without recordings of the shown cameras: the jump changes nothing, the views' slot
    // (moved by the click) included.
    engine->Stop();
    positions.Clear();
    engine->SetCameraShown(0, false);
    engine->SetViewSlot(200);
    EXPECT_FALSE(engine->Play(Direction::Forward, 200));
    EXPECT_EQ(Count("[!] Play: Slot = -1"), 1u);
    EXPECT_TRUE(engine->IsStopped());
    EXPECT_EQ(engine->CurrentSlot(), -1);
    EXPECT_EQ(engine->ViewSlot(), -1);
    EXPECT_EQ(positions.Count(), 0u);
}

TEST_F(PlaybackTest, PauseHoldsResumeTurnsAndAStoppedEngineRestartsFromSlotZero) {
    Record(day, 0, 5, Every(1, 60));
    Open({0});

    engine->Play(Direction::Forward, 5);
    ASSERT_TRUE(WaitFor([&] { return positions.Count() >= 5; }));
    engine->Pause();
    ASSERT_TRUE(WaitHeld());
    const std::int32_t paused = engine->PlaybackPosition();
    const std::size_t shown = positions.Count();
    std::this_thread::sleep_for(milliseconds(200));  // a held engine never moves on
    EXPECT_EQ(engine->PlaybackPosition(), paused);
    EXPECT_EQ(positions.Count(), shown);

    // Turning round goes on from the frame shown: the cameras count down from it.
    engine->Resume(Direction::Backward);
    ASSERT_TRUE(WaitFor([&] { return positions.Count() >= shown + 3; }));
    const auto after = positions.Frames();
    EXPECT_EQ(after[shown], paused - 1);
    EXPECT_EQ(after[shown + 1], paused - 2);
    EXPECT_EQ(after[shown + 2], paused - 3);

    engine->Stop();
    EXPECT_TRUE(engine->IsStopped());
    EXPECT_EQ(engine->CurrentSlot(), -1);
    EXPECT_EQ(engine->FrameLength(0), 0);
    EXPECT_EQ(engine->PlayMultiSlot(5), -1);  // the stop is still marked: a cyclic stop
    EXPECT_EQ(Count("Ошибка. Циклическая остановка потоков"), 1u);

    // From stopped, Resume starts over at slot 0 in the direction pressed, whatever the last run's.
    const std::int32_t base = 5 * CStorage::kFramesPerSlot;
    const std::pair<Direction, std::vector<std::int32_t>> restarts[] = {
        {Direction::Forward, {base, base + 1}},         // after a backward run
        {Direction::Backward, {base + 59, base + 58}},  // after a forward run
    };
    for (const auto& [direction, first] : restarts) {
        SCOPED_TRACE(LogNumber(direction));
        engine->Stop();
        positions.Clear();
        engine->Resume(direction);
        ASSERT_TRUE(WaitFor([&] { return positions.Count() >= 2; }));
        auto frames = positions.Frames();
        frames.resize(2);
        EXPECT_EQ(frames, first);
        EXPECT_EQ(engine->PlayDirection(), direction);
    }
}

TEST_F(PlaybackTest, TurningRoundAtTheRestOfTheDayGoesOnFromTheFrameShown) {
    Record(day, 0, 300, Every(1, 4));
    Record(day, 0, 301, Every(1, 4));
    Open({0});
    const std::int32_t first = 300 * CStorage::kFramesPerSlot, last = 301 * CStorage::kFramesPerSlot + 3;
    struct Case {
        Direction direction;              // of the run that ends in the rest
        std::vector<std::int32_t> after;  // the first positions once turned round
    };
    const Case cases[] = {
        {Direction::Backward, {first + 1, first + 2, first + 3, first + 3000}},
        {Direction::Forward, {last - 1, last - 2, last - 3, last - 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LogNumber(c.direction));
        engine->Stop();
        positions.Clear();
        PlayToEnd(c.direction, IsForward(c.direction) ? 300 : 301);
        ASSERT_EQ(engine->PlaybackPosition(), IsForward(c.direction) ? last : first);
        const std::size_t rested = positions.Count();
        engine->Resume(Reversed(c.direction));
        ASSERT_TRUE(WaitFor([&] { return positions.Count() >= rested + c.after.size(); }));
        auto frames = positions.Frames();
        frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(rested));
        frames.resize(c.after.size());
        EXPECT_EQ(frames, c.after);
    }
}

// A day split over two roots: each camera's slot is read from the first root that holds that
// camera's slot, by playback either way and by stepping across slots.
TEST_F(PlaybackTest, ADaySplitOverTwoRootsPlaysEveryCameraFromTheRootThatHoldsItsSlot) {
    const std::vector<std::int32_t> even{0, 2, 4}, odd{1, 3, 5};  // camera 0, camera 1
    struct Layout {
        const char* name;
        std::vector<std::pair<int, int>> onA, onB;  // camera, slot
    };
    const Layout layouts[] = {
        {"a slot split between the roots", {{0, 360}, {0, 361}, {1, 360}}, {{1, 361}, {0, 362}, {1, 362}}},
        {"a root for each camera", {{0, 360}, {0, 361}, {0, 362}}, {{1, 360}, {1, 361}, {1, 362}}},
    };
    std::vector<std::int32_t> all;
    for (const int s : {360, 361, 362}) all = Union(all, InSlot(s, Every(1, 6)));
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TempDir a, b;
        for (const auto& [c, s] : layout.onA) Record(a / kDate, c, s, c == 0 ? even : odd);
        for (const auto& [c, s] : layout.onB) Record(b / kDate, c, s, c == 0 ? even : odd);
        engine = std::make_unique<CStorage>(prompts, logs.str());
        positions.Clear();
        ASSERT_TRUE(engine->InitSystem(5, 4, std::vector<std::string>{a.str(), b.str()}));
        ASSERT_TRUE(engine->SelectDate(kDate));
        Show({0, 1});

        EXPECT_EQ(PlayToEnd(Direction::Forward, 360), all);
        engine->Stop();
        positions.Clear();
        EXPECT_EQ(PlayToEnd(Direction::Backward, 362), std::vector<std::int32_t>(all.rbegin(), all.rend()));
        EXPECT_EQ(Count("Нет доступа на файле"), 0u);

        // Resting on the day's first frame: step forward across slot 361 into 362.
        StepForwardPast(361 * CStorage::kFramesPerSlot + 5);
        EXPECT_EQ(engine->CurrentSlot(), 362);
        EXPECT_TRUE(SteppedOnto(0, InSlot(361, even)));
        EXPECT_TRUE(SteppedOnto(1, InSlot(361, odd)));
    }
}

TEST_F(PlaybackTest, SpeedSetsTheFrameStepAndThePause) {
    struct Case {
        int speed;
        int recordedEvery;
        std::vector<std::int32_t> positions;
        int pauseMs;
    };
    const Case cases[] = {
        {0, 1, Every(1, 8), 40},
        {3, 1, Every(6, 5), 40},    // step 6
        {2, 3, Every(6, 5), 40},    // step 4 over every third frame: the next recorded frame 4 on
        {-2, 1, Every(1, 6), 140},  // slower: 140 ms a frame
    };
    Record(day, 0, 40, Every(1, 25));
    Record(day, 1, 41, Every(3, 9));
    Open({0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        EXPECT_EQ(CStorage::FramePauseMs(c.speed), c.pauseMs);
        const int slot = c.recordedEvery == 1 ? 40 : 41;
        engine->Stop();
        positions.Clear();
        engine->SetSpeed(c.speed);
        engine->Play(Direction::Forward, slot);
        const std::size_t want = c.positions.size();
        ASSERT_TRUE(WaitFor([&] { return positions.Count() >= want; }));
        auto frames = positions.Frames();
        frames.resize(want);
        EXPECT_EQ(frames, InSlot(slot, c.positions));
        // No faster than the pause: a later position waits for every camera's pause.
        const auto times = positions.Times();
        const auto spent = std::chrono::duration_cast<milliseconds>(times[want - 1] - times[0]);
        EXPECT_GE(spent.count(), static_cast<long>(want - 2) * c.pauseMs * 9 / 10);
    }
}

// Drawing that takes time on the playback thread: draw n (from 0) costs cost(n).
class SlowDrawing final : public tovira::VideoSurfaceListener {
  public:
    explicit SlowDrawing(std::function<milliseconds(int)> cost) : cost_(std::move(cost)) {}
    void SurfaceChanged(const QRect&) override { std::this_thread::sleep_for(cost_(draws_++)); }

  private:
    const std::function<milliseconds(int)> cost_;
    std::atomic<int> draws_{0};
};

TEST_F(PlaybackTest, PositionsKeepTheClocksPaceHoweverLongShowingThemTakes) {
    Record(day, 0, 50, Every(1, 200));
    Open({0});
    // The gaps in ms between the first `count` positions of a play from slot 50.
    const auto gapsWhileDrawing = [&](std::function<milliseconds(int)> cost, std::size_t count) {
        SlowDrawing drawing(std::move(cost));
        surface.SetListener(&drawing);
        positions.Clear();
        engine->Play(Direction::Forward, 50);
        const bool shown = WaitFor([&] { return positions.Count() >= count; });
        engine->Stop();
        surface.SetListener(nullptr);
        EXPECT_TRUE(shown);
        const auto times = positions.Times();
        std::vector<long> gaps;
        for (std::size_t i = 1; i < std::min(count, times.size()); ++i)
            gaps.push_back(std::chrono::duration_cast<milliseconds>(times[i] - times[i - 1]).count());
        return gaps;
    };

    // Most of each pause goes on drawing, and every fourth position takes longer than a pause: the
    // late ones are caught up, and 25 positions a second are shown, not 1000 / (40 + drawing).
    const auto steady = gapsWhileDrawing([](int n) { return milliseconds(n % 4 == 3 ? 70 : 15); }, 60);
    ASSERT_EQ(steady.size(), 59u);
    const long spent =
        std::accumulate(steady.begin() + 8, steady.begin() + 56, 0L);  // 48 gaps, 12 of each kind
    const double rate = 48 * 1000.0 / static_cast<double>(spent);
#ifdef __SANITIZE_THREAD__
    // The thread sanitizer slows each position's own work several times over; a sleep after the
    // work would still give 1000 / (40 + 28.75) = 14.5 a second.
    constexpr double kLeast = 20.0;
#else
    constexpr double kLeast = 23.5;
#endif
    EXPECT_GT(rate, kLeast) << testing::PrintToString(steady);
    EXPECT_LT(rate, 26.0) << testing::PrintToString(steady);

    // A stall of many pauses is not made up in a burst: the late position and at most one more
    // come at once, and the pace goes on from there.
    const auto stalled = gapsWhileDrawing([](int n) { return milliseconds(n == 5 ? 300 : 0); }, 20);
    ASSERT_EQ(stalled.size(), 19u);
    const auto stall = std::max_element(stalled.begin(), stalled.end());
    ASSERT_GE(*stall, 300) << testing::PrintToString(stalled);
    ASSERT_LE(stall - stalled.begin(), 10) << testing::PrintToString(stalled);
    // Made up in full, its 260 ms would be 6 positions at once.
    EXPECT_LE(std::count_if(stall + 1, stall + 7, [](long gap) { return gap < 15; }), 2)
        << testing::PrintToString(stalled);
}

TEST_F(PlaybackTest, RealTimePlaysASparseArchiveAtRecordingPaceThroughItsGaps) {
    // Two frames a second, a gap of two seconds, and the next slot's first frame 0.9 s after the
    // last of this one.
    const std::vector<std::int32_t> first = {2900, 2912, 2924, 2936, 2986, 2998}, second = {20, 32};
    Record(day, 0, 40, first);
    Record(day, 0, 41, second);
    Open({0});
    const std::vector<std::int32_t> recorded = Union(InSlot(40, first), InSlot(41, second));
    std::mutex mutex;
    std::vector<std::pair<std::int32_t, std::int32_t>> shown;  // position, its picture's frame; by mutex
    positions.onShown = [&] {
        const std::int32_t picture = engine->LockCamera(0).Overlay().frame;
        std::lock_guard lock(mutex);
        shown.emplace_back(positions.Frames().back(), picture);
    };
    engine->SetRealTime(true);
    // Every frame number of each slot's range is a position, those of the gap too.
    std::vector<std::int32_t> forward;
    for (std::int32_t f = recorded.front(); f <= InSlot(40, {2998})[0]; ++f) forward.push_back(f);
    for (std::int32_t f = InSlot(41, {20})[0]; f <= recorded.back(); ++f) forward.push_back(f);

    for (const Direction direction : {Direction::Forward, Direction::Backward}) {
        const bool ahead = direction == Direction::Forward;
        SCOPED_TRACE(ahead ? "forward" : "backward");
        engine->Stop();
        positions.Clear();
        {
            std::lock_guard lock(mutex);
            shown.clear();
        }
        const std::vector<std::int32_t> told = PlayToEnd(direction, ahead ? 40 : 41);
        const auto times = positions.Times();
        ASSERT_EQ(told, ahead ? forward : std::vector<std::int32_t>(forward.rbegin(), forward.rend()));
        {
            // Each position shows the latest frame at or before it, in either direction.
            std::lock_guard lock(mutex);
            ASSERT_EQ(shown.size(), told.size());
            for (const auto& [position, picture] : shown) {
                const std::int32_t latest =
                    *std::prev(std::upper_bound(recorded.begin(), recorded.end(), position));
                ASSERT_EQ(picture, latest) << "at " << position;
            }
        }
        // 25 frame numbers a second, also across the slot change: the 132 frame numbers take 5.3 s.
        const double seconds = std::chrono::duration<double>(times.back() - times.front()).count();
        const double pace = std::abs(told.back() - told.front()) / seconds;
        RecordProperty(ahead ? "forward_frame_numbers_per_second" : "backward_frame_numbers_per_second",
                       std::to_string(pace));
        EXPECT_GT(pace, 22.5) << seconds << " s";
        EXPECT_LT(pace, 26.0) << seconds << " s";
        const std::int32_t after = ahead ? InSlot(41, {20})[0] : InSlot(40, {2998})[0];
        const auto change =
            static_cast<std::size_t>(std::find(told.begin(), told.end(), after) - told.begin());
        ASSERT_GT(change, 0u);
        const double crossing = std::chrono::duration<double>(times[change] - times[change - 1]).count();
        EXPECT_GT(crossing, 0.75) << "22 frame numbers between the slots";
        EXPECT_LT(crossing, 1.5);
    }
    positions.onShown = nullptr;
}

TEST_F(PlaybackTest, ACamerasBuffersAreMadeWhenItIsFirstDisplayedAlsoWhilePausedOrPlaying) {
    for (const int c : {0, 1, 2}) Record(day, c, 70, Every(1, 250));
    ASSERT_TRUE(engine->InitSystem(5, 4, std::vector<std::string>{root.str()}));
    ASSERT_TRUE(engine->SelectDate(kDate));
    Show({0, 1, 2}, 1);           // cameras 1 and 2 have empty tiles
    engine->SetCellCamera(3, 7);  // a camera not shown, in a visible cell
    engine->SetCellLayout(3, tovira::CellRect{3 * kTileWidth, 0, 4 * kTileWidth, kTileHeight});
    const auto made = [&](int camera) {
        const CameraView view = engine->LockCamera(camera);
        return std::tuple{view.Picture() != nullptr, view.FrameBuffer() != nullptr,
                          view.Renderer() != nullptr};
    };
    EXPECT_EQ(made(0), std::tuple(true, true, true));
    for (const int c : {1, 2, 7, 19}) EXPECT_EQ(made(c), std::tuple(false, false, false)) << "camera " << c;

    // The grey of the camera's picture and the frame it shows, taken under its lock.
    const auto shows = [&](int camera) {
        const auto copy = engine->CopyPicture(camera);
        return std::pair{static_cast<int>(copy->pixels[0]), copy->overlay.frame};
    };
    engine->Play(Direction::Forward, 70);
    ASSERT_TRUE(WaitFor([&] { return positions.Count() >= 5; }));
    engine->Pause();
    ASSERT_TRUE(WaitHeld());
    // Paused: the camera put into a tile shows the position at once.
    engine->ChangeCellCamera(1, 1);
    ASSERT_TRUE(std::get<0>(made(1)) && std::get<2>(made(1)));
    const std::int32_t paused = engine->PlaybackPosition();
    EXPECT_EQ(shows(1).second, paused);
    EXPECT_TRUE(Near(shows(1).first, Shade(paused)));
    EXPECT_TRUE(Near(TileGrey(1), Shade(paused))) << TileGrey(1);

    // Playing: its playback thread draws it from the next position on.
    engine->Resume(Direction::Forward);
    engine->ChangeCellCamera(2, 2);
    ASSERT_TRUE(WaitFor([&] { return shows(2).second > paused + 5; }));
    const auto [grey, frame] = shows(2);
    EXPECT_TRUE(Near(grey, Shade(frame)));
    ASSERT_TRUE(WaitFor([&] { return Near(TileGrey(2), Shade(shows(2).second)); }));
    engine->Stop();
    EXPECT_FALSE(std::get<0>(made(7)) || std::get<2>(made(7)));
}

TEST_F(PlaybackTest, SteppingCrossesSlotsBothWaysAndTurnsRoundFirst) {
    Record(day, 0, 0, {10, 20});
    Record(day, 0, 1, {5, 10});
    Open({0});
    PlayToEnd(Direction::Forward, 0);
    ASSERT_EQ(engine->PlaybackPosition(), 3010);

    struct Step {
        Direction direction;
        std::int32_t position;  // CPF after the press
        bool shows;             // a frame is decoded and drawn
        int slot;               // the slot open once the press has done its work
    };
    const Step steps[] = {
        {Direction::Backward, 3010, true, 1},  // from the end of the day: the last frame again
        {Direction::Backward, 3005, true, 0},  // the slot's first frame; the slot ends and slot 0 opens
        {Direction::Backward, 20, true, 0},    // slot 0's last frame
        {Direction::Forward, 20, false, 0},    // forward after backward: only turns round
        {Direction::Forward, 20, true, 1},     // the frame again; slot 0 ends going forward
        {Direction::Forward, 3005, true, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("to " + std::to_string(s.position));
        const std::size_t drawn = Count("Отображение кадра");
        engine->StepFrame(s.direction);
        ASSERT_TRUE(WaitFor([&] { return !engine->IsMapNotReady(); }));
        EXPECT_EQ(engine->PlaybackPosition(), s.position);
        EXPECT_EQ(engine->CurrentSlot(), s.slot);
        EXPECT_EQ(Count("Отображение кадра"), drawn + (s.shows ? 1 : 0));
        if (s.shows) {
            EXPECT_EQ(engine->LockCamera(0).Overlay().frame, s.position);
            EXPECT_TRUE(Near(PictureGrey(0), Shade(s.position)));
            EXPECT_TRUE(Near(TileGrey(0), Shade(s.position)));
        }
    }
}

TEST_F(PlaybackTest, FastSteppingShowsTheLatestFrameBeforeTheTarget) {
    Record(day, 0, 7, Every(3, 11));  // 0, 3, ..., 30
    Open({0});
    engine->SetSpeed(2);  // step 4
    engine->SetCurrentSlot(6);
    ASSERT_TRUE(engine->GoNextSlot());
    ASSERT_TRUE(WaitFor([&] { return !engine->IsMapNotReady(); }));
    const std::int32_t base = 7 * CStorage::kFramesPerSlot;
    // Position (CPF) and the frame shown there: the camera's latest at or before CPF + 4.
    const std::pair<int, int> expected[] = {{0, 3}, {6, 9}, {12, 15}, {18, 21}, {24, 27}};
    for (const auto& [position, frame] : expected) {
        engine->StepFrame(Direction::Forward);
        EXPECT_EQ(engine->PlaybackPosition(), base + position);
        EXPECT_EQ(engine->LastShownFrame(), base + frame);
        EXPECT_TRUE(Near(PictureGrey(0), Shade(base + frame))) << position;
    }
}

TEST_F(PlaybackTest, FrameMapOfASlot) {
    const int s = 50;
    const std::int32_t base = s * CStorage::kFramesPerSlot;
    // Camera 0 shown in a visible tile, camera 1 shown in a hidden one, camera 2 not shown.
    WriteBytes(day + "/cam0/50.vid", "");
    WriteBytes(day + "/cam1/50.vid", "");
    auto index = [](std::vector<std::pair<std::int32_t, std::int32_t>> records) {
        std::string bytes(records.size() * 8, '\0');
        for (std::size_t i = 0; i < records.size(); ++i) {
            tovira::archive::PutInt32(reinterpret_cast<std::uint8_t*>(&bytes[i * 8]), records[i].first);
            tovira::archive::PutInt32(reinterpret_cast<std::uint8_t*>(&bytes[i * 8 + 4]), records[i].second);
        }
        return bytes;
    };
    WriteBytes(day + "/cam0/50.idx", index({{base + 10, 0}, {base + 14, 700}}));
    WriteBytes(day + "/cam1/50.idx", index({{base + 5, 0}, {base + 20, 900}, {base + 3000, 1800}}));
    Open({0, 1});
    engine->SetCellLayout(1, tovira::CellRect{});
    engine->LayOutCells(1.0, 1.0);
    engine->SetFileOpen(0, true);
    engine->SetFileOpen(1, true);
    engine->SetCurrentSlot(s);

    for (const Direction direction : {Direction::Forward, Direction::Backward}) {
        engine->BuildFrameMapLocal(direction);
        EXPECT_EQ(engine->NextPosition(), IsForward(direction) ? base + 10 : base + 14);
    }
    for (int k = 0; k < CStorage::kFramesPerSlot; ++k) {
        const std::int32_t cam0 = k == 10            ? 0
                                  : k == 14          ? 700
                                  : k > 10 && k < 14 ? CStorage::kMapGap
                                                     : CStorage::kMapNone;
        const std::int32_t cam1 = k == 5            ? 0
                                  : k == 20         ? 900
                                  : k > 5 && k < 20 ? CStorage::kMapGap
                                                    : CStorage::kMapNone;
        ASSERT_EQ(engine->MapEntry(0, k), cam0) << k;
        ASSERT_EQ(engine->MapEntry(1, k), cam1) << k;
        ASSERT_EQ(engine->MapEntry(2, k), CStorage::kMapNone) << k;
    }
    // The hidden camera and the record past the slot widen only the camera's own range.
    EXPECT_EQ(engine->SlotFirstFrame(), base + 10);
    EXPECT_EQ(engine->SlotLastFrame(), base + 14);
    EXPECT_EQ(engine->CameraFirstFrame(1), base + 5);
    EXPECT_EQ(engine->CameraLastFrame(1), base + 3000);
    EXPECT_FALSE(engine->IsMapNotReady());
    EXPECT_NE(Log().find("cam: 1 frame: " + std::to_string(base + 3000) + " position: 1800"),
              std::string::npos);
    EXPECT_NE(Log().find("Подготовлена карта для слота 50 за "), std::string::npos);

    engine->SetCellLayout(1, tovira::CellRect{kTileWidth, 0, 2 * kTileWidth, kTileHeight});
    engine->LayOutCells(1.0, 1.0);
    engine->RecomputeFrameRange();
    EXPECT_EQ(engine->SlotFirstFrame(), base + 5);
    EXPECT_EQ(engine->SlotLastFrame(), base + 3000);

    engine->ClearShown();
    engine->BuildFrameMapLocal(Direction::Forward);
    EXPECT_EQ(engine->SlotFirstFrame(), -1);
    EXPECT_EQ(engine->SlotLastFrame(), -1);
    EXPECT_EQ(engine->CamerasPlaying(), 0u);
    EXPECT_EQ(engine->NextPosition(), -1);
}

TEST_F(PlaybackTest, FramesUpToTheLargestShowableLengthAreShown) {
    // A noisy picture at full quality: far more than 100,000 bytes.
    std::vector<std::uint8_t> noisy(720 * 576 * 3), jpeg(noisy.size());
    std::uint32_t seed = 12345;
    for (auto& b : noisy) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    int length = 0;
    ASSERT_TRUE(tovira::CJpeg::Encode(noisy.data(), 720, 576, 3, 100, jpeg.data(), 1, length));
    jpeg.resize(static_cast<std::size_t>(length));
    ASSERT_GT(jpeg.size(), 100000u);
    ASSERT_LT(jpeg.size(), 1000000u);
    const std::int32_t base = 3 * CStorage::kFramesPerSlot;
    ASSERT_TRUE(tovira::demo::WriteSlot(day, 0, 3, {{base, ShadeJpeg(Shade(base))}, {base + 1, jpeg}}));
    Open({0});

    EXPECT_EQ(PlayToEnd(Direction::Forward, 3), InSlot(3, {0, 1}));
    EXPECT_EQ(engine->FrameLength(0), static_cast<std::int32_t>(jpeg.size()));
    // Decoded at half size for its 360 x 288 tile.
    EXPECT_EQ(FullHeight(0), 576);
    EXPECT_EQ(engine->LockCamera(0).Overlay().frame, base + 1);
}

// A 720 x 576 picture that differs from pixel to pixel, so that any other decode shows.
std::vector<std::uint8_t> FullSizeJpeg(std::uint32_t seed) {
    std::vector<std::uint8_t> pixels(720 * 576 * 3), jpeg(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        pixels[i] = static_cast<std::uint8_t>(i / 3 % 720 / 3 + (seed >> 28));
    }
    int length = 0;
    tovira::CJpeg::Encode(pixels.data(), 720, 576, 3, 85, jpeg.data(), 1, length);
    jpeg.resize(static_cast<std::size_t>(length));
    return jpeg;
}

std::vector<std::uint8_t> Decoded(const std::vector<std::uint8_t>& jpeg, int scale) {
    std::vector<std::uint8_t> picture(CStorage::kPictureBytes, 0);
    int width = 0, height = 0, channels = 0;
    const bool ok = scale == 1 ? tovira::CJpeg::Decode(jpeg.data(), jpeg.size(), picture.data(),
                                                       picture.size(), 0, width, height, channels)
                               : tovira::CJpeg::DecodeScaled(jpeg.data(), jpeg.size(), scale, picture.data(),
                                                             picture.size(), 720 / scale * 4, width, height);
    EXPECT_TRUE(ok);
    picture.resize(static_cast<std::size_t>(width) * height * (scale == 1 ? 3 : 4));
    return picture;
}

// Every camera decodes on its own thread at the same time as the others; each shows its own last
// frame as one thread decoding it alone would, reduced for its tile and whole for a snapshot.
TEST_F(PlaybackTest, CamerasDecodingAtOnceShowWhatOneThreadWouldDecode) {
    constexpr int kCameras = 4, kFrames = 8;
    std::vector<std::vector<std::uint8_t>> last(kCameras);
    for (int c = 0; c < kCameras; ++c) {
        std::vector<tovira::demo::StoredFrame> frames;
        for (const std::int32_t f : InSlot(40, Every(1, kFrames))) {
            frames.push_back({f, FullSizeJpeg(static_cast<std::uint32_t>(c * 100 + f))});
        }
        last[static_cast<std::size_t>(c)] = frames.back().jpeg;
        ASSERT_TRUE(tovira::demo::WriteSlot(day, c, 40, frames));
    }
    Open({0, 1, 2, 3});
    ASSERT_EQ(PlayToEnd(Direction::Forward, 40), InSlot(40, Every(1, kFrames)));
    for (int c = 0; c < kCameras; ++c) {
        SCOPED_TRACE(c);
        const auto& jpeg = last[static_cast<std::size_t>(c)];
        ASSERT_EQ(engine->LockCamera(c).Format().scale, 2);
        const std::vector<std::uint8_t> half = Decoded(jpeg, 2);
        EXPECT_TRUE(std::equal(half.begin(), half.end(), engine->LockCamera(c).Picture()));
        const auto copy = engine->CopyPicture(c);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->format.height, 576);
        EXPECT_EQ(copy->format.scale, 1);
        const std::vector<std::uint8_t> whole = Decoded(jpeg, 1);
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), copy->pixels.begin()));
    }
}

// The reduction follows the largest tile the camera is drawn into; full screen and a marked area
// take the whole picture, and a snapshot or print is always of the whole picture.
TEST_F(PlaybackTest, APictureIsReducedOnlyAsFarAsItsTilesAllow) {
    const std::vector<std::uint8_t> jpeg = FullSizeJpeg(5);
    const std::int32_t frame = InSlot(60, {0})[0];
    ASSERT_TRUE(tovira::demo::WriteSlot(day, 0, 60, {{frame, jpeg}}));
    Open({0});
    ASSERT_EQ(PlayToEnd(Direction::Forward, 60), InSlot(60, {0}));
    const std::vector<std::uint8_t> whole = Decoded(jpeg, 1);
    VideoSurface full(QSize(720, 576));
    enum class Show { Tiles, Marked, FullScreen };
    const struct {
        const char* name;
        std::vector<CellRect> tiles;  // cells 0, 1, ... all of camera 0
        Show show;
        int reduction;
    } cases[] = {
        {"half the picture", {{0, 0, 360, 288}}, Show::Tiles, 2},
        {"a pixel wider than half", {{0, 0, 361, 288}}, Show::Tiles, 1},
        {"a pixel taller than half", {{0, 0, 360, 289}}, Show::Tiles, 1},
        {"a quarter", {{0, 0, 180, 144}}, Show::Tiles, 4},
        {"between a quarter and half", {{0, 0, 200, 150}}, Show::Tiles, 2},
        {"the whole picture", {{0, 0, 720, 576}}, Show::Tiles, 1},
        {"a quarter and a half tile: the larger", {{0, 0, 180, 144}, {180, 0, 540, 288}}, Show::Tiles, 2},
        {"a quarter tile with a marked area", {{0, 0, 180, 144}}, Show::Marked, 1},
        {"full screen", {{0, 0, 180, 144}}, Show::FullScreen, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int cell = 0; cell < CStorage::kCells; ++cell) {
            const bool used = cell < static_cast<int>(c.tiles.size());
            engine->SetCellLayout(cell, used ? c.tiles[static_cast<std::size_t>(cell)] : CellRect{});
            if (cell > 0) engine->SetCellCamera(cell, used ? 0 : -1);
        }
        engine->LayOutCells(1.0, 1.0);  // screen rectangles 3 right and 2 down of the layout
        if (c.show == Show::Marked) {
            engine->MarkPoint(CStorage::kMarkCorner, QPoint(13, 12));
            engine->MarkPoint(CStorage::kMarkCorner, QPoint(100, 80));
        }
        if (c.show == Show::FullScreen) {
            engine->SelectSolo(0);
            engine->SetFullScreenWindow(&full);
        }
        engine->ChangeCellCamera(0, 0);  // held: the camera shows its frame again at once
        EXPECT_EQ(engine->LockCamera(0).Format().scale, c.reduction);
        EXPECT_EQ(FullHeight(0), 576);
        const auto copy = engine->CopyPicture(0);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->format.scale, 1);
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), copy->pixels.begin()));
        if (c.show == Show::Marked) engine->EndMark();
        if (c.show == Show::FullScreen) {
            engine->EndFullScreen();
            engine->SelectSolo(0);
        }
    }
    // A reduced picture that must be drawn larger is decoded again from its frame.
    for (int cell = 1; cell < CStorage::kCells; ++cell) engine->SetCellCamera(cell, -1);
    engine->SetCellLayout(0, CellRect{0, 0, 180, 144});
    engine->LayOutCells(1.0, 1.0);
    engine->ChangeCellCamera(0, 0);
    ASSERT_EQ(engine->LockCamera(0).Format().scale, 4);
    engine->SetCellLayout(0, CellRect{0, 0, 360, 288});
    engine->LayOutCells(1.0, 1.0);
    engine->RepaintAll();
    EXPECT_EQ(engine->LockCamera(0).Format().scale, 2);
    const std::vector<std::uint8_t> half = Decoded(jpeg, 2);
    EXPECT_TRUE(std::equal(half.begin(), half.end(), engine->LockCamera(0).Picture()));
}

TEST(PictureReduction, TheLargestThatLeavesThePictureAtLeastAsLargeAsTheTile) {
    const struct {
        int pictureWidth, pictureHeight, tileWidth, tileHeight, reduction;
    } cases[] = {
        {720, 576, 360, 288, 2}, {720, 576, 180, 144, 4},   {720, 576, 179, 100, 4}, {720, 576, 181, 144, 2},
        {720, 576, 361, 200, 1}, {720, 576, 1440, 1152, 1}, {720, 288, 360, 288, 1}, {720, 288, 360, 144, 2},
        {720, 288, 180, 72, 4},  {704, 576, 360, 288, 1},   {720, 576, 0, 288, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CStorage::ReductionForTile(c.pictureWidth, c.pictureHeight, c.tileWidth, c.tileHeight),
                  c.reduction)
            << c.pictureWidth << "x" << c.pictureHeight << " in " << c.tileWidth << "x" << c.tileHeight;
    }
}

TEST_F(PlaybackTest, NarrowerPicturesAreWidenedAndWiderOnesNotDrawn) {
    const auto jpegOf = [](int width, int height, std::uint8_t shade) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, shade),
            out(pixels.size());
        int length = 0;
        tovira::CJpeg::Encode(pixels.data(), width, height, 3, 90, out.data(), 1, length);
        out.resize(static_cast<std::size_t>(length));
        return out;
    };
    const std::int32_t base = 4 * CStorage::kFramesPerSlot;
    ASSERT_TRUE(
        tovira::demo::WriteSlot(day, 0, 4, {{base, jpegOf(800, 96, 90)}, {base + 1, jpegOf(360, 288, 200)}}));
    Open({0});

    EXPECT_EQ(PlayToEnd(Direction::Forward, 4), InSlot(4, {0, 1}));
    // The 800-pixel frame is not shown; the 360-pixel one lies on 720-pixel rows, black on the right.
    EXPECT_TRUE(Near(qGreen(surface.Pixel(3 + kTileWidth / 4, 150)), 200));
    EXPECT_EQ(qGreen(surface.Pixel(3 + kTileWidth * 3 / 4, 150)), 0);
    const CameraView view = engine->LockCamera(0);
    const std::uint8_t* picture = view.Picture();
    EXPECT_TRUE(Near(picture[0], 200));
    EXPECT_TRUE(Near(picture[359 * 3], 200));
    EXPECT_EQ(picture[360 * 3], 0);
    EXPECT_EQ(picture[719 * 3 + 2], 0);
    EXPECT_TRUE(Near(picture[287 * 720 * 3], 200));  // the last row starts where a 720-pixel row would
    EXPECT_EQ(view.Format().height, 288);
}

TEST_F(PlaybackTest, DamagedAndVanishingFilesEndInARestNotACrash) {
    Record(day, 0, 20, Every(1, 10));
    Record(day, 0, 21, Every(1, 25));
    Record(day, 0, 22, Every(1, 3));
    // Slot 20's index points past its video: the last four frames are cut off, one of them in half.
    const std::string video = day + "/cam0/20.vid";
    const auto size = std::filesystem::file_size(video);
    std::filesystem::resize_file(video, size * 6 / 10 + 100);
    Open({0});

    engine->Play(Direction::Forward, 20);
    // Slot 22 vanishes while slot 20 plays: presence still lists it.
    ASSERT_TRUE(WaitFor([&] { return engine->CurrentSlot() == 21; }));
    std::filesystem::remove(day + "/cam0/22.vid");
    std::filesystem::remove(day + "/cam0/21.vid");  // open: it plays on
    ASSERT_TRUE(WaitHeld());

    EXPECT_EQ(positions.Frames(), Union(InSlot(20, Every(1, 10)), InSlot(21, Every(1, 25))));
    EXPECT_EQ(engine->LockCamera(0).Overlay().frame, 21 * CStorage::kFramesPerSlot + 24);
    EXPECT_GE(Count("#0#. Ошибка позиции в файле 0"), 1u);
    EXPECT_EQ(Count("#0#. Ошибка чтения кадра "), 1u);
    EXPECT_EQ(Count("Нет доступа на файле " + day + "/cam0/22.vid"), 1u);
    EXPECT_EQ(engine->CurrentSlot(), 21);

    const auto start = std::chrono::steady_clock::now();
    engine->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(PlaybackTest, PictureCopiesTakenWhilePlayingAreWholeFramesWithTheirOwnCaption) {
    Record(day, 0, 30, Every(1, 60));
    Open({0});
    engine->Play(Direction::Forward, 30);
    int copies = 0;
    // The snapshot and the print copy the picture while the camera's thread decodes the next one.
    while (!engine->IsHeld() || engine->CamerasToShow() != 0) {
        const auto copy = engine->CopyPicture(0);
        ASSERT_TRUE(copy);
        if (copy->overlay.frame == 0) continue;  // nothing shown yet
        ++copies;
        const std::size_t last = 720 * 288 * 3 - 1;
        ASSERT_TRUE(Near(copy->pixels[0], copy->pixels[last]))
            << int(copy->pixels[0]) << " " << int(copy->pixels[last]);
        ASSERT_TRUE(Near(copy->pixels[0], Shade(copy->overlay.frame))) << copy->overlay.frame;
        ASSERT_EQ(copy->format.height, 288);
        EXPECT_EQ(copy->pixels[720 * 576 * 3 - 1], 0);  // zero past the picture
    }
    EXPECT_GT(copies, 0);
    EXPECT_FALSE(engine->CopyPicture(-1));
    EXPECT_FALSE(engine->CopyPicture(CStorage::kCameras));
}

// What the tiles show as each position is told.
class TileWatch final : public tovira::PositionListener {
  public:
    struct Shown {
        std::int32_t frame;
        int tile[2], picture[2];
    };
    explicit TileWatch(EngineFixture& fixture) : fixture_(fixture) {}
    void PositionShown(std::int32_t frame) override {
        std::lock_guard lock(mutex_);
        seen_.push_back({frame,
                         {fixture_.TileGrey(0), fixture_.TileGrey(1)},
                         {fixture_.PictureGrey(0), fixture_.PictureGrey(1)}});
    }
    std::vector<Shown> All() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    EngineFixture& fixture_;
    mutable std::mutex mutex_;
    std::vector<Shown> seen_;  // guarded by mutex_
};

TEST_F(PlaybackTest, APictureFarFromThePositionOrOfASlotWithoutRecordingIsDimmed) {
    Record(day, 0, 360, Every(10, 30));  // 0..290
    Record(day, 1, 360, Every(10, 11));  // 0..100, then nothing
    Record(day, 0, 361, Every(10, 10));  // camera 1 has no recording in slot 361
    Open({0, 1});
    TileWatch watch(*this);
    engine->SetPositionListener(&watch);
    engine->Play(Direction::Forward, 360);
    ASSERT_TRUE(WaitHeld());

    const std::int32_t base = 360 * CStorage::kFramesPerSlot, lastOfCamera1 = base + 100;
    const auto seen = watch.All();
    ASSERT_EQ(seen.size(), 40u);
    for (const auto& s : seen) {
        // 50 frames are 2 s of recording: a picture that far is still the position's.
        const bool dimmed = s.frame >= base + CStorage::kFramesPerSlot || s.frame - lastOfCamera1 > 50;
        EXPECT_TRUE(Near(s.tile[0], s.picture[0])) << s.frame << ": camera 0 records throughout";
        EXPECT_TRUE(Near(s.tile[1], dimmed ? s.picture[1] / 2 : s.picture[1]))
            << s.frame << ": tile " << s.tile[1] << ", picture " << s.picture[1];
    }
    EXPECT_EQ(engine->LockCamera(1).Overlay().frame, lastOfCamera1)
        << "the caption keeps the picture's own time";
    EXPECT_TRUE(Near(PictureGrey(1), Shade(lastOfCamera1)));
}

}  // namespace
