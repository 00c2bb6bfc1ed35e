// CPU time per displayed frame of playback (read, decode, draw, and the threads' own upkeep)
// against CJpeg::Decode of the same frames alone. 20 cameras of 720x576 frames, written as the
// demo archive writes them, recorded at every frame number for 6 seconds, are played at normal
// speed into their tiles; the process's CPU time over the run is divided by the frames shown.
// Three runs, interleaved with three decode passes; the medians are compared.

#include <sys/resource.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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
constexpr int kCameras = 20;
constexpr int kFrames = 150;  // 6 seconds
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

class Counter final : public tovira::PositionListener {
  public:
    void PositionShown(std::int32_t) override { ++positions; }
    std::atomic<int> positions{0};
};

// Plays the slot from its start to its end; the CPU seconds per displayed frame.
double PlayOnce(const std::string& root, const std::string& logs, int& positions) {
    tovira::ScriptedPrompts prompts;
    tovira::VideoSurface surface(QSize(5 * 360 + 6, 4 * 288 + 4));
    Counter counter;
    auto engine = std::make_unique<CStorage>(prompts, logs);
    engine->InitSystem(5, 4, std::vector<std::string>{root});
    engine->SelectDate(kDate);
    for (int c = 0; c < kCameras; ++c) {
        engine->SetCameraName(c, "Камера " + std::to_string(c));
        engine->AddCamera(c);
        engine->SetCameraShown(c, true);
        engine->BuildSlotPresence(c);
        const int x = c % 5 * 360, y = c / 5 * 288;
        engine->SetCellCamera(c, c);
        engine->SetCellLayout(c, tovira::CellRect{x, y, x + 360, y + 288});
    }
    engine->SetWnd(&surface, nullptr);
    engine->LayOutCells(1.0, 1.0);
    engine->SetPositionListener(&counter);
    const double before = CpuSeconds();
    engine->Play(0, kSlot);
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
    tovira::platform::PrepareOffscreenGui();
    QGuiApplication app(argc, argv);  // fonts for the overlay
    const std::filesystem::path temp =
        std::filesystem::temp_directory_path() / ("tovira-bench-cpu-" + std::to_string(getpid()));
    const std::string root = (temp / "archive").string(), logs = (temp / "logs").string();
    std::filesystem::create_directories(logs);
    std::filesystem::create_directories(root);

    // The demo archive's frames: a picture showing the camera and the time, at quality 75.
    std::vector<std::vector<std::uint8_t>> all;
    const std::string day = root + "/" + kDate;
    std::vector<std::uint8_t> rgb, jpeg(CStorage::kPictureBytes);
    for (int c = 0; c < kCameras; ++c) {
        std::vector<tovira::demo::StoredFrame> frames;
        for (int i = 0; i < kFrames; ++i) {
            const std::int32_t frame = kSlot * CStorage::kFramesPerSlot + i;
            tovira::demo::RenderFrame(c, frame, 720, 576, rgb);
            int length = 0;
            if (!tovira::CJpeg::Encode(rgb.data(), 720, 576, 3, 75, jpeg.data(), 0, length)) {
                std::fprintf(stderr, "a frame did not encode\n");
                return 1;
            }
            frames.push_back({frame, std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + length)});
            all.push_back(frames.back().jpeg);
        }
        if (!tovira::demo::WriteSlot(day, c, kSlot, frames)) {
            std::fprintf(stderr, "cannot write below %s\n", root.c_str());
            return 1;
        }
    }

    std::vector<double> played, decoded;
    int positions = 0;
    for (int run = 0; run < 3; ++run) {
        played.push_back(PlayOnce(root, logs, positions));
        decoded.push_back(DecodeOnce(all));
        std::printf("run %d: %d positions, %.0f us CPU per displayed frame, decode alone %.0f us\n", run + 1,
                    positions, played.back() * 1e6, decoded.back() * 1e6);
    }
    std::filesystem::remove_all(temp);
    const double perFrame = Median(played), perDecode = Median(decoded);
    std::printf(
        "CPU per displayed frame (read, decode, draw): %.0f us; CJpeg::Decode alone: %.0f us; ratio %.2f\n",
        perFrame * 1e6, perDecode * 1e6, perFrame / perDecode);
    return 0;
}
