// CPU time per displayed frame of playback (read, decode, draw, and the threads' own upkeep)
// against CJpeg::Decode of the same frames at full size, which is TurboJPEG's whole-picture decode.
// 16 cameras of 720x576 frames, written as the demo archive writes them (JPEG quality and grain as
// given, so that frames weigh what real recorders' do), recorded at every frame number for 6
// seconds, are played at normal speed into a 4 x 4 grid of 360 x 288 tiles; the process's CPU time
// over the run is divided by the frames shown. Each round plays with pictures reduced for their
// tiles, plays again with every picture decoded whole (as before the reduction), and decodes a
// sample of the frames alone; medians of three rounds are compared, with their spread.
// bench_playback_cpu [QUALITY GRAIN]   (default 90 4: about 60 KB a frame)

#include <sys/resource.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DemoArchive.h"
#include "Prompts.h"
#include "display/Jpeg.h"
#include "display/VideoSurface.h"
#include "engine/Storage.h"
#include "platform/System.h"

namespace {

using tovira::CStorage;
using Clock = std::chrono::steady_clock;
constexpr int kCameras = 16;
constexpr int kColumns = 4;
constexpr int kFrames = 150;     // 6 seconds
constexpr int kSampleEvery = 6;  // frames kept for the decode alone
constexpr int kSlot = 240;
constexpr const char* kDate = "01-02-2025";

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Standard deviation over mean.
double Spread(const std::vector<double>& values) {
    double sum = 0, squares = 0;
    for (const double v : values) sum += v;
    const double mean = sum / static_cast<double>(values.size());
    for (const double v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / static_cast<double>(values.size())) / mean;
}

class Counter final : public tovira::PositionListener {
  public:
    void PositionShown(std::int32_t) override { ++positions; }
    std::atomic<int> positions{0};
};

// Plays the slot from its start to its end; the CPU seconds per displayed frame.
double PlayOnce(const std::string& root, const std::string& logs, bool reduced, int& positions) {
    tovira::ScriptedPrompts prompts;
    tovira::VideoSurface surface(QSize(kColumns * 360 + 6, kCameras / kColumns * 288 + 4));
    Counter counter;
    auto engine = std::make_unique<CStorage>(prompts, logs);
    engine->InitSystem(5, 4, std::vector<std::string>{root});
    engine->SetReducedDecode(reduced);
    engine->SelectDate(kDate);
    for (int c = 0; c < kCameras; ++c) {
        engine->SetCameraName(c, "Камера " + std::to_string(c));
        engine->AddCamera(c);
        engine->SetCameraShown(c, true);
        engine->BuildSlotPresence(c);
        const int x = c % kColumns * 360, y = c / kColumns * 288;
        engine->SetCellCamera(c, c);
        engine->SetCellLayout(c, tovira::CellRect{x, y, x + 360, y + 288});
    }
    engine->SetWnd(&surface, nullptr);
    engine->LayOutCells(1.0, 1.0);
    engine->SetPositionListener(&counter);
    const double before = CpuSeconds();
    engine->Play(tovira::Direction::Forward, kSlot);
    while (!engine->IsHeld()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double spent = CpuSeconds() - before;
    engine->Stop();
    positions = counter.positions;
    return spent / (static_cast<double>(positions) * kCameras);
}

// CJpeg::Decode of every frame once; the CPU seconds per frame.
double DecodeOnce(const std::vector<std::vector<std::uint8_t>>& frames) {
    std::vector<std::uint8_t> picture(CStorage::kPictureBytes);
    const double before = CpuSeconds();
    for (const auto& jpeg : frames) {
        int width = 0, height = 0, channels = 0;
        if (!tovira::CJpeg::Decode(jpeg.data(), jpeg.size(), picture.data(), picture.size(), 0, width, height,
                                   channels)) {
            std::fprintf(stderr, "a frame did not decode\n");
            std::exit(1);
        }
    }
    return (CpuSeconds() - before) / static_cast<double>(frames.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int quality = argc > 2 ? std::atoi(argv[1]) : 90, grain = argc > 2 ? std::atoi(argv[2]) : 4;
    tovira::platform::PrepareOffscreenGui();
    QGuiApplication app(argc, argv);  // fonts for the overlay
    const std::filesystem::path temp =
        std::filesystem::temp_directory_path() / ("tovira-bench-cpu-" + std::to_string(getpid()));
    const std::string root = (temp / "archive").string(), logs = (temp / "logs").string();
    std::filesystem::create_directories(logs);
    std::filesystem::create_directories(root);

    // The demo archive's frames: a picture showing the camera and the time, with grain.
    std::vector<std::vector<std::uint8_t>> sample;
    std::size_t bytes = 0;
    const std::string day = root + "/" + kDate;
    std::vector<std::uint8_t> rgb, jpeg(CStorage::kPictureBytes);
    for (int c = 0; c < kCameras; ++c) {
        std::vector<tovira::demo::StoredFrame> frames;
        for (int i = 0; i < kFrames; ++i) {
            const std::int32_t frame = kSlot * CStorage::kFramesPerSlot + i;
            tovira::demo::RenderFrame(c, frame, 720, 576, rgb);
            tovira::demo::AddGrain(rgb, grain,
                                   static_cast<std::uint32_t>(frame) * 31u + static_cast<std::uint32_t>(c));
            int length = 0;
            if (!tovira::CJpeg::Encode(rgb.data(), 720, 576, 3, quality, jpeg.data(), 0, length)) {
                std::fprintf(stderr, "a frame did not encode\n");
                return 1;
            }
            frames.push_back({frame, std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + length)});
            bytes += static_cast<std::size_t>(length);
            if (i % kSampleEvery == 0) sample.push_back(frames.back().jpeg);
        }
        if (!tovira::demo::WriteSlot(day, c, kSlot, frames)) {
            std::fprintf(stderr, "cannot write below %s\n", root.c_str());
            return 1;
        }
    }
    const int kilobytes = static_cast<int>(bytes / (1000.0 * kCameras * kFrames) + 0.5);

    std::vector<double> reduced, whole, decoded;
    int positions = 0, wholePositions = 0;
    for (int run = 0; run < 3; ++run) {
        reduced.push_back(PlayOnce(root, logs, true, positions));
        whole.push_back(PlayOnce(root, logs, false, wholePositions));
        decoded.push_back(DecodeOnce(sample));
        std::printf(
            "run %d: %d positions, %.0f us CPU per displayed frame reduced, %.0f us whole (%d positions), "
            "decode alone %.0f us\n",
            run + 1, positions, reduced.back() * 1e6, whole.back() * 1e6, wholePositions,
            decoded.back() * 1e6);
    }
    std::filesystem::remove_all(temp);
    const double perDecode = Median(decoded);
    for (const auto& [name, side] :
         {std::pair{"reduced for the tile", &reduced}, {"whole, as before", &whole}}) {
        const double perFrame = Median(*side);
        std::printf(
            "CPU per displayed frame, 4x4 grid, %d KB frames, %s: %.0f us; full-size decode alone: %.0f us; "
            "ratio %.2f\n",
            kilobytes, name, perFrame * 1e6, perDecode * 1e6, perFrame / perDecode);
        std::printf(
            "TABLE\tplayback CPU per shown frame, 4x4 grid, %d KB frames, %s (us) / full-size decode\t%.0f\t"
            "%.0f\t%.2f\t%.2f / %.2f\n",
            kilobytes, name, perFrame * 1e6, perDecode * 1e6, perFrame / perDecode, Spread(*side),
            Spread(decoded));
    }
    return 0;
}
