// The export writer on small generated archives: what ffprobe and ffmpeg read back from the file.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <thread>

#include "ArchiveFixture.h"
#include "GuiEnvironment.h"
#include "SpawnProcess.h"
#include "TestSupport.h"
#include "engine/ArchiveReader.h"
#include "engine/Exporter.h"
#include "engine/Mp4Writer.h"
#include "engine/Storage.h"

namespace tovira {
namespace {

using test::TempDir;

constexpr int kCamera = 3, kHidden = 5, kGrey = 7, kFull = 9, kOdd = 11, kGaps = 15;
constexpr int kSlotA = 300, kSlotB = 301;  // 10:00 and 10:02
constexpr int kSourceWidth = 160, kSourceHeight = 120;
const char* const kDate = "12-07-2004";

bool HaveFfprobe() {
    return test::RunShell("ffprobe -version && ffmpeg -version").status == 0;
}

// The picture (blue-green-red or grey) as JPEG, one frame a second through the whole slot.
std::vector<demo::StoredFrame> EverySecond(int slot, const std::vector<std::uint8_t>& pixels, int width,
                                           int height, int channels, std::size_t jpegRoom) {
    std::vector<std::uint8_t> jpeg(jpegRoom);
    int length = 0;
    CJpeg::Encode(pixels.data(), width, height, channels, 90, jpeg.data(), 1, length);
    jpeg.resize(static_cast<std::size_t>(length));
    std::vector<demo::StoredFrame> frames;
    for (int second = 0; second < 120; ++second) {
        frames.push_back({archive::FirstFrameOfSlot(slot) + second * archive::kFramesPerSecond, jpeg});
    }
    return frames;
}

// A dark picture, so the caption's colour is the only yellow in it: uniform in colour, a
// left-to-right ramp in grey.
std::vector<demo::StoredFrame> DarkSlot(int slot, int channels = 3) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSourceWidth * kSourceHeight * channels), 20);
    if (channels == 1) {
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(10 + i % kSourceWidth / 4);
    }
    return EverySecond(slot, pixels, kSourceWidth, kSourceHeight, channels, pixels.size() * 4);
}

// A picture of one colour, full size unless told.
std::vector<demo::StoredFrame> ColourSlot(int slot, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                          int width = 720, int height = 576) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 3));
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
    }
    return EverySecond(slot, pixels, width, height, 3, pixels.size());
}

// Camera kGaps: a burst of two seconds at 25 frames a second, frames at uneven ticks, nothing in
// slot 301, and a few frames in slot 302 (10:04) with a minute between them. Ticks of the slot.
const std::vector<std::pair<int, std::vector<int>>> kGapTicks = [] {
    std::vector<int> first(50);
    std::iota(first.begin(), first.end(), 0);
    first.insert(first.end(), {750, 753, 761, 2999});
    return std::vector<std::pair<int, std::vector<int>>>{{kSlotA, first}, {kSlotB + 1, {0, 1, 2, 1500}}};
}();

std::vector<demo::StoredFrame> GapSlot(int slot, const std::vector<int>& ticks) {
    const auto jpeg = DarkSlot(slot).front().jpeg;
    std::vector<demo::StoredFrame> frames;
    for (const int tick : ticks) frames.push_back({archive::FirstFrameOfSlot(slot) + tick, jpeg});
    return frames;
}

struct Probed {
    int width = 0, height = 0, frames = -1;
    std::string rate, title;
};

Probed Probe(const std::string& path) {
    const auto result = test::RunShell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=width,height,r_frame_rate,nb_read_frames:stream_tags=title -of default=noprint_wrappers=1 " +
        test::Quote(path));
    Probed p;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "width") p.width = std::stoi(value);
        if (key == "height") p.height = std::stoi(value);
        if (key == "nb_read_frames") p.frames = std::stoi(value);
        if (key == "r_frame_rate") p.rate = value;
        if (key == "TAG:title") p.title = value;
    }
    return p;
}

class ExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string day = root / kDate;
        for (const int camera : {kCamera, kHidden}) {
            for (const int slot : {kSlotA, kSlotB})
                ASSERT_TRUE(demo::WriteSlot(day, camera, slot, DarkSlot(slot)));
        }
        ASSERT_TRUE(demo::WriteSlot(day, kGrey, kSlotA, DarkSlot(kSlotA, 1)));
        ASSERT_TRUE(demo::WriteSlot(day, kFull, kSlotA, ColourSlot(kSlotA, 160, 90, 40)));
        ASSERT_TRUE(demo::WriteSlot(day, kOdd, kSlotA, ColourSlot(kSlotA, 160, 90, 40, 719, 575)));
        for (const auto& [slot, ticks] : kGapTicks) {
            ASSERT_TRUE(demo::WriteSlot(day, kGaps, slot, GapSlot(slot, ticks)));
        }
        storage = std::make_unique<CStorage>(prompts, logs.str());
        ASSERT_TRUE(storage->InitSystem(5, 4, std::vector<std::string>{root.str()}));
        ASSERT_TRUE(storage->SelectDate(kDate));
        storage->SetCameraName(kCamera, "Gate");
        for (const int camera : {kCamera, kHidden, kGrey, kFull, kOdd, kGaps}) storage->AddCamera(camera);
        for (const int camera : {kCamera, kGrey, kFull, kOdd, kGaps}) storage->SetCameraShown(camera, true);
    }

    // Exports list position `position` over `ranges` (seconds of the day).
    CStorage::ExportResult Export(int position, std::vector<std::pair<int, int>> ranges, int pause,
                                  int width = 384, int height = 288) {
        storage->ClearExportCameras();
        storage->ClearExportRanges();
        EXPECT_TRUE(storage->AddExportCamera(position, width, height));
        for (const auto& [start, end] : ranges) EXPECT_TRUE(storage->AddExportRange(start, end));
        return storage->ExportCamera(0, out / "Export", CStorage::ExportPause{pause});
    }
    // The last exported file's first frame as rows of RGB bytes; empty when ffmpeg cannot decode it.
    std::string FirstFrameRgb() const {
        const std::string raw = out / "frame.rgb";
        const auto decoded =
            test::RunShell("ffmpeg -v error -y -i " + test::Quote(storage->ExportFileName()) +
                           " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + test::Quote(raw));
        return decoded.status == 0 ? test::ReadBytes(raw) : std::string();
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        if (!std::filesystem::exists(out / "Export")) return files;
        for (const auto& e : std::filesystem::directory_iterator(out / "Export")) {
            const std::string name = e.path().filename().string();
            if (name != ExportManifest::kManifestName && name != ExportManifest::kSignatureName &&
                name != ExportManifest::kPublicKeyName) {
                files.push_back(e.path().string());
            }
        }
        return files;
    }

    TempDir root, out, logs;
    ScriptedPrompts prompts;
    std::unique_ptr<CStorage> storage;
};

// Rate, size and frame count as a player reads them; the file named after the day, camera and start.
TEST_F(ExportTest, FramesRateAndSizeOfTheFile) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the written files cannot be checked";
    struct Case {
        int pause, width, height;
        std::vector<std::pair<int, int>> ranges;
        int frames, total;
        const char* rate;
    };
    const Case cases[] = {
        // 10:00:00-10:03:00 reads slots 300 and 301 to the end of 301 (10:03:59), not only to 10:03:00.
        {0, 720, 576, {{36000, 36180}}, 240, 240, "25/1"},
        // Frames before 10:00:30 are read but not written; "360 x 288" is asked for as 384 x 288.
        {10, 384, 288, {{36030, 36060}}, 90, 120, "15/1"},
        // Two ranges follow each other in the file; a range inside an unrecorded slot adds nothing.
        {24, 384, 288, {{36000, 36010}, {36150, 36150}, {100, 200}}, 120 + 90, 240, "1/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pause " + std::to_string(c.pause));
        std::filesystem::remove_all(out / "Export");
        const platform::LocalTime before = platform::Now();
        ASSERT_EQ(Export(0, c.ranges, c.pause, c.width, c.height), CStorage::ExportResult::Done);
        const platform::LocalTime after = platform::Now();
        const auto files = Files();
        ASSERT_EQ(files.size(), 1u);
        const std::string name = std::filesystem::path(files[0]).filename().string();
        EXPECT_TRUE(name == CStorage::ExportName(kDate, kCamera, before) ||
                    name == CStorage::ExportName(kDate, kCamera, after))
            << name;
        EXPECT_EQ(storage->ExportFileName(), files[0]);
        EXPECT_EQ(storage->ExportTotal(), c.total);
        EXPECT_EQ(storage->ExportProcessed(), c.total);
        EXPECT_EQ(storage->ExportPercent(), 100);

        const Probed p = Probe(files[0]);
        EXPECT_EQ(p.frames, c.frames);
        EXPECT_EQ(p.rate, c.rate);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.title, "Export Results");
    }
    EXPECT_TRUE(prompts.Texts().empty());
}

TEST_F(ExportTest, ExportsThatWriteNoFile) {
    struct Case {
        const char* what;
        int position;
        std::pair<int, int> range;
        CStorage::ExportResult result;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        // Passed over without a word: the caller reports it with the others.
        {"ranges without index entries", 0, {0, 3599}, CStorage::ExportResult::Empty, {}},
        {"a camera not shown", 1, {36000, 36180}, CStorage::ExportResult::Done, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = prompts.Texts().size();
        EXPECT_EQ(Export(c.position, {c.range}, 0), c.result);
        const auto texts = prompts.Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
                  c.texts);
        EXPECT_TRUE(Files().empty());
        EXPECT_TRUE(storage->ExportFileName().empty());
    }
}

// An abort or skip in the middle ends the file where it was: what was written stays playable,
// under a name that says it is not whole.
TEST_F(ExportTest, AbortAndSkipLeaveAPlayableFile) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the written files cannot be checked";
    using Format = CStorage::ExportFormat;
    for (const auto& [abort, format] :
         {std::pair{true, Format::Avi}, {false, Format::Avi}, {true, Format::Mp4}}) {
        const bool mp4 = format == Format::Mp4;
        SCOPED_TRACE(std::string(abort ? "abort" : "skip") + (mp4 ? ", mp4" : ", avi"));
        storage->SetExportFormat(format, Mp4Writer::kDefaultRateFactor);
        std::filesystem::remove_all(out / "Export");
        std::atomic<bool> stop{false};
        std::thread requester([&] {
            // The counter still holds the last export's count until this one has made its file.
            while (!stop && (Files().empty() || storage->ExportProcessed() < 40)) std::this_thread::yield();
            abort ? storage->RequestExportAbort() : storage->RequestExportSkip();
        });
        const CStorage::ExportResult result = Export(0, {{36000, 36180}}, 0, 720, 576);
        stop = true;
        requester.join();
        EXPECT_EQ(result, abort ? CStorage::ExportResult::Failed : CStorage::ExportResult::Skipped);
        const auto files = Files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files[0].ends_with(mp4 ? "_partial.mp4" : "_partial.avi")) << files[0];
        EXPECT_EQ(storage->ExportFileName(), files[0]);
        const Probed p = Probe(files[0]);
        EXPECT_GE(p.frames, 39);
        EXPECT_LT(p.frames, 240);
        if (!mp4) {
            EXPECT_EQ(p.rate, "25/1");
        }
    }
    storage->SetExportFormat(Format::Avi, Mp4Writer::kDefaultRateFactor);
    // The request was acted on and cleared: the next export runs whole.
    ASSERT_EQ(Export(0, {{36000, 36010}}, 0), CStorage::ExportResult::Done);
    EXPECT_EQ(storage->ExportProcessed(), 120);
}

// The time of day stamped on each frame of an exported file, in file order: each decoded frame's
// time line is matched against the times of `seconds` drawn as the export draws them.
std::vector<int> StampedSeconds(const std::string& file, const std::string& raw, int width, int height,
                                const std::vector<int>& seconds) {
    constexpr int kTop = 40, kRows = 32, kColumns = 140;
    // Every frame once, as stored: an MP4 file's gaps in time are not filled with copies.
    if (test::RunShell("ffmpeg -v error -y -i " + test::Quote(file) +
                       " -fps_mode passthrough -f rawvideo -pix_fmt gray " + test::Quote(raw))
            .status != 0) {
        return {};
    }
    std::vector<std::vector<std::uint8_t>> drawn;
    for (const int second : seconds) {
        QImage mask(width, kTop + kRows, QImage::Format_Alpha8);
        mask.fill(0);
        QPainter painter(&mask);
        QFont font(QStringLiteral("Arial Cyr"));
        font.setPixelSize(26);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(10, kTop, width, 30), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::asprintf("%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60));
        painter.end();
        std::vector<std::uint8_t> bits;
        for (int y = kTop; y < kTop + kRows; ++y) {
            for (int x = 0; x < kColumns; ++x) bits.push_back(mask.constScanLine(y)[x] > 127 ? 1 : 0);
        }
        drawn.push_back(std::move(bits));
    }
    const std::string luma = test::ReadBytes(raw);
    const std::size_t frameBytes = static_cast<std::size_t>(width * height);
    std::vector<int> stamped;
    for (std::size_t at = 0; at + frameBytes <= luma.size(); at += frameBytes) {
        std::vector<std::uint8_t> lit;
        for (int y = kTop; y < kTop + kRows; ++y) {
            for (int x = 0; x < kColumns; ++x) {
                lit.push_back(static_cast<unsigned char>(luma[at + static_cast<std::size_t>(y * width + x)]) >
                              100);
            }
        }
        std::size_t best = 0, fewest = SIZE_MAX;
        for (std::size_t c = 0; c < drawn.size(); ++c) {
            std::size_t differ = 0;
            for (std::size_t i = 0; i < lit.size(); ++i) differ += lit[i] != drawn[c][i];
            if (differ < fewest) {
                fewest = differ;
                best = c;
            }
        }
        stamped.push_back(seconds[best]);
    }
    return stamped;
}

// However the ranges lie, each recorded frame is written once and in time order; a range runs to
// the end of the slot that holds its end. The source records one frame a second at 10:00:00 to
// 10:03:59 (slots 300 and 301).
TEST_F(ExportTest, EachRecordedFrameOnceAndInTimeOrder) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the written files cannot be checked";
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> ranges;
        std::vector<std::pair<int, int>> written;  // runs of seconds, both ends included
    };
    const Case cases[] = {
        {"two ranges in one slot", {{36000, 36030}, {36060, 36070}}, {{36000, 36119}}},
        {"overlapping, listed backwards", {{36030, 36130}, {36000, 36060}}, {{36000, 36239}}},
        {"touching", {{36000, 36119}, {36120, 36120}}, {{36000, 36239}}},
        {"one inside another", {{36000, 36200}, {36050, 36060}}, {{36000, 36239}}},
        {"apart, listed backwards", {{36150, 36160}, {36010, 36020}}, {{36010, 36119}, {36150, 36239}}},
    };
    std::vector<int> recorded;
    for (int second = 36000; second < 36240; ++second) recorded.push_back(second);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(out / "Export");
        ASSERT_EQ(Export(0, c.ranges, 0), CStorage::ExportResult::Done);
        std::vector<int> expected;
        for (const auto& [from, to] : c.written) {
            for (int second = from; second <= to; ++second) expected.push_back(second);
        }
        EXPECT_EQ(Probe(storage->ExportFileName()).frames, static_cast<int>(expected.size()));
        EXPECT_EQ(StampedSeconds(storage->ExportFileName(), out / "frames.gray", 384, 288, recorded),
                  expected);
    }
}

// An MP4 export plays at the speed of the recording: each frame's presentation time is its
// recorded time less the first one's, with the stretches and slots without a recording kept as
// jumps of time, and the same time burned into the picture. ffmpeg reads the file without a word,
// and the job's report names the file as it is on disk.
TEST_F(ExportTest, Mp4FramesAtTheirRecordedTime) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the written files cannot be checked";
    storage->SetExportFormat(CStorage::ExportFormat::Mp4, Mp4Writer::kDefaultRateFactor);
    storage->ClearExportCameras();
    storage->ClearExportRanges();
    ASSERT_TRUE(storage->AddExportCamera(5, 384, 288));
    // Slot 300 whole, slot 302 whole, and a range with nothing recorded in between.
    for (const auto& [start, end] : {std::pair{36000, 36001}, {36130, 36130}, {36240, 36240}}) {
        ASSERT_TRUE(storage->AddExportRange(start, end));
    }
    // A pause given with MP4 leaves the times alone.
    const CStorage::ExportReport report = storage->ExportJob(
        out / "Export", CStorage::ExportPause{12}, [](int) {}, [](CStorage::ExportResult) {});
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with(".mp4")) << files[0];
    EXPECT_EQ(files[0].find("_partial"), std::string::npos) << files[0];
    EXPECT_EQ(report.whole, files);
    EXPECT_TRUE(report.partial.empty());

    const auto stream = test::RunShell(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=codec_name,pix_fmt,width,height -of default=noprint_wrappers=1 " +
        test::Quote(files[0]));
    EXPECT_EQ(stream.out, "codec_name=h264\nwidth=384\nheight=288\npix_fmt=yuv420p\n");
    const std::string errors = out / "errors";
    const auto check = test::RunShell("ffmpeg -v error -i " + test::Quote(files[0]) + " -f null -", errors);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(test::ReadBytes(errors), "");

    std::vector<std::int32_t> recorded;
    for (const auto& [slot, ticks] : kGapTicks) {
        for (const int tick : ticks) recorded.push_back(archive::FirstFrameOfSlot(slot) + tick);
    }
    const auto times =
        test::RunShell("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " +
                       test::Quote(files[0]));
    std::vector<std::int32_t> presented;
    std::istringstream lines(times.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;  // ffprobe ends the key frame's side data with an empty line
        presented.push_back(recorded.front() + static_cast<std::int32_t>(std::lround(std::stod(line) * 25)));
    }
    EXPECT_EQ(presented, recorded);

    std::vector<int> candidates, stamped;
    for (int second = 36000; second <= 36300; ++second) candidates.push_back(second);
    for (const std::int32_t t : recorded) stamped.push_back(t / archive::kFramesPerSecond);
    EXPECT_EQ(StampedSeconds(files[0], out / "frames.gray", 384, 288, candidates), stamped);
}

// The camera's name and the time stand in the top-left corner in RGB(200, 200, 50) and nowhere
// else; the rest keeps the source's dark neutral grey, from a colour source and from a grey one, in
// either kind of file.
TEST_F(ExportTest, OverlayColourInADecodedFrame) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the written files cannot be checked";
    using Format = CStorage::ExportFormat;
    for (const auto& [position, format] :
         {std::pair{0, Format::Avi}, {2, Format::Avi}, {0, Format::Mp4}, {2, Format::Mp4}}) {
        SCOPED_TRACE(std::string(position == 0 ? "colour source" : "grey source") +
                     (format == Format::Mp4 ? ", mp4" : ", avi"));
        storage->SetExportFormat(format, Mp4Writer::kDefaultRateFactor);
        std::filesystem::remove_all(out / "Export");
        ASSERT_EQ(Export(position, {{36000, 36000}}, 0, 384, 288), CStorage::ExportResult::Done);
        const std::string pixels = FirstFrameRgb();
        ASSERT_EQ(pixels.size(), 384u * 288 * 3);
        int inCorner = 0, elsewhere = 0, dark = 0;
        for (int y = 0; y < 288; ++y) {
            for (int x = 0; x < 384; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (y * 384 + x) * 3;
                const bool yellow =
                    std::abs(p[0] - 200) < 30 && std::abs(p[1] - 200) < 30 && std::abs(p[2] - 50) < 40;
                const bool corner = x < 200 && y >= 10 && y < 75;
                if (yellow) (corner ? inCorner : elsewhere)++;
                if (!corner && p[0] < 60 && std::abs(p[0] - p[1]) < 6 && std::abs(p[1] - p[2]) < 6) ++dark;
            }
        }
        EXPECT_GT(inCorner, 200);
        EXPECT_EQ(elsewhere, 0);
        EXPECT_GT(dark, (384 * 288 - 200 * 65) * 98 / 100);  // a few pixels of ringing around the text
    }
}

// A colour 4:2:0 frame decodes into planes: the encoder's own at the output size, else planes that
// are stretched; a frame of odd size goes through blue-green-red. Each way the picture keeps its
// colour (the decoder's full range becomes the video range the file is read with) and its caption.
TEST_F(ExportTest, ColourOfTheSourceThroughEachPath) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the written files cannot be checked";
    struct Case {
        const char* what;
        int position, width, height;
    };
    const Case cases[] = {
        {"720x576 straight into the encoder's planes", 3, 720, 576},
        {"720x576 planes stretched to 384x288", 3, 384, 288},
        {"719x575 through blue-green-red", 4, 384, 288},
    };
    for (const auto& [what, position, width, height] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(out / "Export");
        ASSERT_EQ(Export(position, {{36000, 36000}}, 0, width, height), CStorage::ExportResult::Done);
        const std::string pixels = FirstFrameRgb();
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * height * 3));
        int yellow = 0, offColour = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (y * width + x) * 3;
                if (x < 200 && y < 80) {
                    yellow +=
                        std::abs(p[0] - 200) < 30 && std::abs(p[1] - 200) < 30 && std::abs(p[2] - 50) < 40;
                } else if (std::abs(p[0] - 160) > 6 || std::abs(p[1] - 90) > 6 || std::abs(p[2] - 40) > 6) {
                    ++offColour;
                }
            }
        }
        EXPECT_GT(yellow, 200);
        EXPECT_EQ(offColour, 0);
    }
}

// The export job on its own, with the engine reduced to what it asks for: the manifest names the
// archive the frames came from, the roots locally, the server (under the name the origin gives it,
// if any) in network mode, never both.
TEST_F(ExportTest, ManifestNamesTheArchiveTheFramesCameFrom) {
    ArchiveReader reader(std::make_shared<LocalArchiveAccess>());
    reader.SetRoots({root.str()});
    ASSERT_TRUE(reader.SelectDate(kDate));
    struct Case {
        const char* what;
        bool network;
        std::string originServer;
        std::string serverName, serverAddress;
        std::vector<std::string> roots;
    };
    const Case cases[] = {
        {"local", false, "", "", "", {root.str()}},
        {"network", true, "", "127.0.0.1", "127.0.0.1", {}},
        {"network, a server name given", true, "Main office", "Main office", "127.0.0.1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exporter::Engine engine;
        engine.reader = [&]() -> ArchiveReader& { return reader; };
        engine.date = [] { return std::string(kDate); };
        engine.cameraName = [](int) { return std::string("Gate"); };
        engine.isShown = [](int) { return true; };
        engine.cache = []() -> SlotCache* { return nullptr; };
        engine.networkMode = [&] { return c.network; };
        engine.server = [] { return std::string("127.0.0.1"); };
        CLog log;
        Exporter exporter(prompts, log, logs.str(), std::move(engine));
        exporter.SetOrigin("tovira", c.originServer);
        ASSERT_TRUE(exporter.AddCamera(kCamera, 384, 288));
        ASSERT_TRUE(exporter.AddRange(36000, 36000));
        std::filesystem::remove_all(out / "Export");
        const Exporter::Report report = exporter.Run(
            out / "Export", {}, [](int) {}, [](Exporter::Result) {});
        ASSERT_TRUE(report.manifest.ok) << report.manifest.error;
        std::string error;
        const auto manifest = ExportManifest::Parse(test::ReadBytes(out / "Export/manifest.json"), error);
        ASSERT_TRUE(manifest) << error;
        EXPECT_EQ(manifest->serverName, c.serverName);
        EXPECT_EQ(manifest->serverAddress, c.serverAddress);
        EXPECT_EQ(manifest->roots, c.roots);
        EXPECT_EQ(manifest->day, kDate);
        ASSERT_EQ(manifest->cameras.size(), 1u);
        EXPECT_EQ(manifest->cameras[0].frames, 120);
    }
}

// tovira-archive export runs the same writer: one file per camera, named on stdout.
TEST_F(ExportTest, ToolExportsEachListedCamera) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the written files cannot be checked";
    storage = nullptr;  // the tool's engine writes its own log
    const std::string tool = test::Quote(test::BinaryPath("tovira-archive"));
    const std::string common = " export --root " + test::Quote(root.str()) + " --date " + kDate;
    const std::string folder = out / "Export";
    const auto run = test::RunShell(
        "XDG_DATA_HOME=" + test::Quote(logs.str()) + " " + tool + common +
        " --camera 3,5 --range 10:00:30-10:01:00 --size 360x288 --pause 10 --out " + test::Quote(folder));
    ASSERT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    std::vector<std::string> written;
    for (std::string line; std::getline(lines, line);) written.push_back(line);
    ASSERT_EQ(written.size(), 2u);
    for (const std::string& file : written) {
        EXPECT_EQ(std::filesystem::path(file).parent_path().string(), folder);
        const Probed p = Probe(file);
        EXPECT_EQ(p.frames, 90);
        EXPECT_EQ(p.rate, "15/1");
        EXPECT_EQ(p.width, 384);
        EXPECT_EQ(p.height, 288);
    }
    EXPECT_NE(written[0].find("_cam3_"), std::string::npos);
    EXPECT_NE(written[1].find("_cam5_"), std::string::npos);

    // MP4: each frame at its recorded second, the file named for its kind.
    const auto mp4 = test::RunShell(
        "XDG_DATA_HOME=" + test::Quote(logs.str()) + " " + tool + common +
        " --camera 3 --range 10:00:30-10:01:00 --format mp4 --quality high --out " + test::Quote(folder));
    ASSERT_EQ(mp4.status, 0);
    ASSERT_TRUE(mp4.out.ends_with(".mp4\n")) << mp4.out;
    const std::string mp4File = mp4.out.substr(0, mp4.out.size() - 1);
    EXPECT_EQ(Probe(mp4File).frames, 90);
    EXPECT_EQ(
        test::RunShell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,r_frame_rate "
                       "-of csv=p=0 " +
                       test::Quote(mp4File))
            .out,
        "h264,1/1\n");

    // Wrong usage: a range without seconds, a range that ends before it starts, another size, no such
    // camera, another format, a pause for MP4, another quality, a quality for AVI.
    const char* const wrongs[] = {
        " --camera 3 --range 10:01-10:02",
        " --camera 3 --range 10:02:00-10:01:00",
        " --camera 3 --range 10:00:00-10:01:00 --size 640x480",
        " --camera 20 --range 10:00:00-10:01:00",
        " --camera 3 --range 10:00:00-10:01:00 --format mkv",
        " --camera 3 --range 10:00:00-10:01:00 --format mp4 --pause 5",
        " --camera 3 --range 10:00:00-10:01:00 --format mp4 --quality best",
        " --camera 3 --range 10:00:00-10:01:00 --quality high",
    };
    for (const char* wrong : wrongs) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(test::RunShell(tool + common + wrong + " --out " + test::Quote(folder)).status, 2);
    }
}

// Besides the files, tovira-archive export reports a camera with nothing in the ranges, which is
// passed over, ends with the empty-area message when no camera has anything, and names the file an
// interrupt cut short.
TEST_F(ExportTest, ToolReportsCamerasPassedOverAndFilesCutShort) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the written files cannot be checked";
    // Camera 13 records 25 frames a second for four minutes: an export long enough to interrupt.
    for (const int slot : {kSlotA, kSlotB}) {
        std::vector<demo::StoredFrame> frames = DarkSlot(slot);
        const auto jpeg = frames.front().jpeg;
        frames.clear();
        for (int i = 0; i < archive::kFramesPerSlot; ++i) {
            frames.push_back({archive::FirstFrameOfSlot(slot) + i, jpeg});
        }
        ASSERT_TRUE(demo::WriteSlot(root / kDate, 13, slot, frames));
    }
    storage = nullptr;  // the tool's engine writes its own log
    const std::string tool = test::BinaryPath("tovira-archive");
    const std::string folder = out / "Export";
    const std::string run = "XDG_DATA_HOME=" + test::Quote(logs.str()) + " " + test::Quote(tool) +
                            " export --root " + test::Quote(root.str()) + " --date " + kDate +
                            " --range 10:00:00-10:00:30 --out " + test::Quote(folder) + " --camera ";
    const std::string errFile = out / "stderr";

    // Camera 2 recorded nothing that day: camera 3 is exported all the same.
    auto result = test::RunShell(run + "2,3", errFile);
    EXPECT_EQ(result.status, 0);
    std::string err = test::ReadBytes(errFile);
    EXPECT_NE(err.find("camera 2 passed over: nothing recorded in the ranges"), std::string::npos) << err;
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    const std::string whole = result.out.substr(0, result.out.size() - 1);
    EXPECT_NE(whole.find("_cam3_"), std::string::npos);
    EXPECT_EQ(whole.find("_partial"), std::string::npos);
    EXPECT_EQ(Probe(whole).frames, 120);

    result = test::RunShell(run + "2,4", errFile);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.empty()) << result.out;
    err = test::ReadBytes(errFile);
    EXPECT_NE(err.find("Выбрана пустая область. Экспорт завершен"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    std::filesystem::remove_all(folder);
    int output = -1;
    const pid_t pid = test::SpawnProcess(tool,
                                         {"export", "--root", root.str(), "--date", kDate, "--camera", "13",
                                          "--range", "10:00:00-10:03:00", "--out", folder},
                                         {"XDG_DATA_HOME=" + logs.str(), "PATH=/usr/bin:/bin"}, {}, &output);
    ASSERT_GT(pid, 0);
    // Interrupted once frames are in the file.
    const auto started = std::chrono::steady_clock::now();
    for (bool writing = false;
         !writing && std::chrono::steady_clock::now() - started < std::chrono::seconds(30);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const std::string& f : Files()) writing = writing || std::filesystem::file_size(f) > 100000;
    }
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string printed;
    char chunk[512];
    for (ssize_t n; (n = read(output, chunk, sizeof chunk)) > 0;) {
        printed.append(chunk, static_cast<std::size_t>(n));
    }
    close(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with("_partial.avi")) << files[0];
    EXPECT_EQ(printed, files[0] + "\n");
    // The manifest is signed all the same, and says the file is not whole.
    std::string error;
    const auto manifest = ExportManifest::Parse(test::ReadBytes(folder + "/manifest.json"), error);
    ASSERT_TRUE(manifest) << error;
    ASSERT_EQ(manifest->cameras.size(), 1u);
    EXPECT_TRUE(manifest->cameras[0].partial);
    EXPECT_EQ(folder + "/" + manifest->cameras[0].file, files[0]);
    const Probed p = Probe(files[0]);
    EXPECT_GT(p.frames, 0);
    EXPECT_LT(p.frames, 2 * archive::kFramesPerSlot);
}

}  // namespace
}  // namespace tovira
