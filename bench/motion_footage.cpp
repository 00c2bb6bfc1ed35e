// Writes the motion search benchmark's footage: MINUTES (even) of one camera at 25 frames a
// second, 720 x 576, from FIRST_SLOT on. A noisy drifting scene: a box crosses the searched area
// for 5 s of every 30 s, boxes move outside it all the time. The two-minute script is encoded
// once and every slot holds the same pictures under its own frame numbers.
// bench_motion_footage ROOT DATE FIRST_SLOT MINUTES

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFormat.h"
#include "DemoArchive.h"
#include "MotionScene.h"

int main(int argc, char** argv) {
    using namespace tovira;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s ROOT DATE FIRST_SLOT MINUTES\n", argv[0]);
        return 2;
    }
    const std::string day = std::string(argv[1]) + "/" + argv[2];
    const int firstSlot = std::atoi(argv[3]);
    const int slots = std::max(1, std::atoi(argv[4]) / 2);
    constexpr int kFps = archive::kFramesPerSecond, kPerSlot = archive::kFramesPerSlot;
    std::vector<test::MovingBox> boxes;
    for (std::int32_t t = 10 * kFps; t < kPerSlot; t += 30 * kFps) boxes.push_back({t, t + 5 * kFps, 260, 200, 1.5, 0.5, 48, 40});
    boxes.push_back({0, kPerSlot, 20, 0, 0, 4, 60, 230, true});
    boxes.push_back({0, kPerSlot, 0, 480, 6, 0, 60, 30, true});

    std::vector<std::vector<std::uint8_t>> pictures(kPerSlot);
    constexpr int kWriters = 4;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            test::MotionScene scene(720, 576, 30, kPerSlot, boxes);
            for (std::int32_t i = w; i < kPerSlot; i += kWriters) pictures[static_cast<std::size_t>(i)] = scene.Jpeg(i);
        });
    }
    for (std::thread& w : writers) w.join();
    for (int s = firstSlot; s < firstSlot + slots; ++s) {
        std::vector<demo::StoredFrame> frames;
        for (std::int32_t i = 0; i < kPerSlot; ++i) {
            frames.push_back({archive::FirstFrameOfSlot(s) + i, pictures[static_cast<std::size_t>(i)]});
        }
        if (!demo::WriteSlot(day, 0, s, frames)) {
            std::fprintf(stderr, "cannot write slot %d below %s\n", s, day.c_str());
            return 1;
        }
    }
    std::printf("%d frames\n", slots * kPerSlot);
    return 0;
}
