// Damaged archives, made the same way on every run: cut files, random bytes, lengths and
// positions far out of range, indexes out of order, pictures that are no pictures. Each one is
// played, stepped both ways, exported and searched for motion; none may crash, hang or read
// outside a buffer (the sanitizer build runs this too), and the undamaged slot beside it still
// plays.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <random>

#include "PlaybackFixture.h"
#include "engine/MotionSearch.h"

namespace {

using namespace tovira::test;
using tovira::CStorage;
using tovira::Direction;
namespace fs = std::filesystem;
using Bytes = std::string;

constexpr int kDamaged = 10, kIntact = 11, kFrames = 8;

void PutInt(Bytes& bytes, std::size_t at, std::uint32_t value) {
    if (at + 4 > bytes.size()) return;
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::uint32_t GetInt(const Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The damaged slot's two files, changed in place by a case.
struct Slot {
    Bytes vid, idx;
    bool dropIdx = false, dropVid = false;
};

struct Case {
    const char* what;
    std::function<void(Slot&, std::mt19937&)> damage;
};

// Offsets of the frame records in a video file written whole.
std::vector<std::size_t> RecordStarts(const Slot& slot) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + 8 <= slot.vid.size(); at += 8 + GetInt(slot.vid, at + 4))
        starts.push_back(at);
    return starts;
}

std::vector<Case> Corpus() {
    std::vector<Case> cases;
    for (const double cut : {0.0, 0.01, 0.3, 0.5, 0.99}) {
        cases.push_back({"video cut", [cut](Slot& s, std::mt19937&) {
                             s.vid.resize(static_cast<std::size_t>(s.vid.size() * cut));
                         }});
    }
    for (const std::size_t keep : {0u, 3u, 7u, 12u, 20u}) {
        cases.push_back(
            {"index cut", [keep](Slot& s, std::mt19937&) { s.idx.resize(std::min(keep, s.idx.size())); }});
    }
    cases.push_back(
        {"video header cut", [](Slot& s, std::mt19937&) { s.vid.resize(RecordStarts(s)[3] + 5); }});
    for (int round = 0; round < 4; ++round) {
        cases.push_back({"random bytes in the video", [](Slot& s, std::mt19937& r) {
                             for (int i = 0; i < 40; ++i) s.vid[r() % s.vid.size()] = static_cast<char>(r());
                         }});
        cases.push_back({"random bytes in the index", [](Slot& s, std::mt19937& r) {
                             for (int i = 0; i < 6; ++i) s.idx[r() % s.idx.size()] = static_cast<char>(r());
                         }});
    }
    cases.push_back({"both files random", [](Slot& s, std::mt19937& r) {
                         for (char& c : s.vid) c = static_cast<char>(r());
                         for (char& c : s.idx) c = static_cast<char>(r());
                     }});
    for (const std::uint32_t length : {0x7FFFFFFFu, 0xFFFFFFFFu, 1'000'000u, 999'999u, 0x80000000u, 0u}) {
        cases.push_back({"huge frame length", [length](Slot& s, std::mt19937&) {
                             for (const std::size_t at : RecordStarts(s)) PutInt(s.vid, at + 4, length);
                         }});
    }
    for (const std::uint32_t position : {0x7FFFFFF0u, 0xFFFFFFFFu, 0x80000000u, 3u}) {
        cases.push_back({"index position out of the file", [position](Slot& s, std::mt19937&) {
                             for (std::size_t at = 4; at < s.idx.size(); at += 16)
                                 PutInt(s.idx, at, position);
                         }});
    }
    cases.push_back({"index reversed", [](Slot& s, std::mt19937&) {
                         Bytes reversed;
                         for (std::size_t at = s.idx.size(); at >= 8; at -= 8)
                             reversed += s.idx.substr(at - 8, 8);
                         s.idx = reversed;
                     }});
    cases.push_back({"index shuffled with repeats", [](Slot& s, std::mt19937& r) {
                         Bytes shuffled;
                         for (std::size_t i = 0; i < 3 * s.idx.size() / 8; ++i)
                             shuffled += s.idx.substr(8 * (r() % (s.idx.size() / 8)), 8);
                         s.idx = shuffled;
                     }});
    for (const std::uint32_t frame : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu, 25u * 3600u * 24u}) {
        cases.push_back({"frame numbers outside the slot", [frame](Slot& s, std::mt19937&) {
                             for (std::size_t at = 0; at < s.idx.size(); at += 8) PutInt(s.idx, at, frame);
                             for (const std::size_t at : RecordStarts(s)) PutInt(s.vid, at, frame);
                         }});
    }
    cases.push_back({"video and index disagree on frame numbers", [](Slot& s, std::mt19937&) {
                         for (const std::size_t at : RecordStarts(s))
                             PutInt(s.vid, at, GetInt(s.vid, at) + 1);
                     }});
    cases.push_back({"pictures that are no JPEG", [](Slot& s, std::mt19937& r) {
                         for (const std::size_t at : RecordStarts(s)) {
                             for (std::size_t i = at + 8; i < at + 8 + GetInt(s.vid, at + 4); ++i)
                                 s.vid[i] = static_cast<char>(r());
                         }
                     }});
    cases.push_back({"JPEG headers claiming a huge picture", [](Slot& s, std::mt19937&) {
                         // The start-of-frame marker's height and width become 65535 x 65535.
                         for (std::size_t i = 0; i + 9 < s.vid.size(); ++i) {
                             if (static_cast<std::uint8_t>(s.vid[i]) == 0xFF &&
                                 static_cast<std::uint8_t>(s.vid[i + 1]) == 0xC0) {
                                 for (std::size_t k = 5; k <= 8; ++k) s.vid[i + k] = static_cast<char>(0xFF);
                             }
                         }
                     }});
    cases.push_back({"an index far over the size read", [](Slot& s, std::mt19937&) {
                         while (s.idx.size() <= tovira::archive::kMaxIndexBytes) s.idx += s.idx;
                     }});
    cases.push_back({"index without video", [](Slot& s, std::mt19937&) { s.dropVid = true; }});
    cases.push_back({"video without index", [](Slot& s, std::mt19937&) { s.dropIdx = true; }});
    return cases;
}

class DamagedArchiveTest : public ::testing::Test, public EngineFixture {};

class SearchListener final : public tovira::MotionListener {
  public:
    void EventFound(const tovira::MotionEvent&) override {}
    void Progress(double) override {}
    void Finished(const tovira::MotionReport&) override {}
};

TEST_F(DamagedArchiveTest, EveryDamagedSlotIsPlayedSteppedAndExportedWithoutHarm) {
    std::mt19937 random(20260318);
    const std::vector<Case> corpus = Corpus();
    int index = 0;
    for (const Case& c : corpus) {
        SCOPED_TRACE(std::to_string(index) + ": " + c.what);
        // A sanitizer ends the process before the test can name the case: name it first.
        std::cerr << "case " << index << " " << c.what << "\n";
        TempDir root, out;
        const std::string day = root / kDate;
        Record(day, 0, kDamaged, Every(3, kFrames));
        Record(day, 0, kIntact, Every(3, kFrames));
        Slot slot{ReadBytes(day + "/cam0/10.vid"), ReadBytes(day + "/cam0/10.idx")};
        c.damage(slot, random);
        fs::remove(day + "/cam0/10.vid");
        fs::remove(day + "/cam0/10.idx");
        if (!slot.dropVid) WriteBytes(day + "/cam0/10.vid", slot.vid);
        if (!slot.dropIdx) WriteBytes(day + "/cam0/10.idx", slot.idx);
        ++index;

        positions.Clear();
        engine = std::make_unique<CStorage>(prompts, logs.str());
        ASSERT_TRUE(engine->InitSystem(5, 4, std::vector<std::string>{root.str()}));
        ASSERT_TRUE(engine->SelectDate(kDate));
        Show({0});
        engine->Play(Direction::Forward, kDamaged);
        ASSERT_TRUE(WaitHeld()) << "playback did not come to rest";
        // The intact slot after it played whole.
        const auto frames = positions.Frames();
        const auto intact = InSlot(kIntact, Every(3, kFrames));
        ASSERT_GE(frames.size(), intact.size());
        EXPECT_EQ(std::vector<std::int32_t>(frames.end() - static_cast<std::ptrdiff_t>(intact.size()),
                                            frames.end()),
                  intact);

        // Stepping back into the damaged slot and forward again.
        constexpr Direction B = Direction::Backward, F = Direction::Forward;
        for (const Direction direction : {B, B, B, B, B, B, B, B, B, B, F, F, F, F}) {
            engine->StepFrame(direction);
            ASSERT_TRUE(WaitFor([&] { return !engine->IsMapNotReady(); }, std::chrono::seconds(20)));
        }
        engine->Stop();

        engine->ClearExportCameras();
        engine->ClearExportRanges();
        ASSERT_TRUE(engine->AddExportCamera(0, 384, 288));
        ASSERT_TRUE(engine->AddExportRange(kDamaged * 120, kIntact * 120 + 119));
        const CStorage::ExportResult result =
            engine->ExportCamera(0, out / "Export", CStorage::ExportPause{0});
        EXPECT_TRUE(result == CStorage::ExportResult::Done || result == CStorage::ExportResult::Failed)
            << static_cast<int>(result);

        // A motion search reads the damaged slot through and the intact one whole.
        SearchListener listener;
        tovira::MotionRequest request;
        request.width = 720;
        request.height = 288;
        {
            tovira::MotionSearch search(*engine);
            ASSERT_TRUE(search.Start(request, listener));
            const tovira::MotionReport report = search.Wait();
            EXPECT_FALSE(report.failed) << report.error;
            EXPECT_GE(report.framesRead, kFrames);
        }
        engine.reset();
    }
}

}  // namespace
