// Decode speed of CJpeg against libjpeg-turbo used directly: both decode the same recorder-like
// 720x576 frames into the same blue-green-red buffer; the direct side keeps one handle for the run.
// The repetitions of both are interleaved in random order and the medians compared.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MedianReporter.h"
#include "display/Jpeg.h"

namespace {

// Renders synthetic scenes, compresses them once into a shared static set, and has two benchmark
// loops cycle through that set, one calling CJpeg::Decode and the other tjDecompress2. Both write
// into one shared static picture buffer, so they differ in the decoding call and not in data or
// memory. main touches the set before any benchmark starts, which keeps rendering and encoding out
// of the timings, then takes both rates from the reporter and prints their quotient.
constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kFrames = 16;
constexpr int kQuality = 75;

// Ties the untyped TurboJPEG handle to scope, so it is released even when EncodeFrames throws;
// unique_ptr skips the deleter for a null handle.
struct HandleDeleter {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

std::uint8_t Clamp(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// A parking-lot-like scene: sky and ground gradients, a few buildings and cars, a lamp glow, and
// sensor noise; the cars move from frame to frame.
std::vector<std::uint8_t> Scene(int frame) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(kWidth) * kHeight * 3);
    // Each frame gets its own fixed seed, so noise differs between frames yet every run compresses
    // identical pictures.
    std::uint32_t seed = 0x9E3779B9u * static_cast<std::uint32_t>(frame + 1);
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The top byte modulo 17 gives 0 to 16, so noise runs from -8 to 8; the low bits of such a
        // generator repeat too soon to be used.
        return static_cast<int>((seed >> 24) % 17) - 8;
    };
    struct Box {
        int x0, y0, x1, y1, b, g, r;
    };
    // At the last frame, 15, the shift is 165: one car spans x 245 to 395 and the other 255 to
    // 395, both still inside the picture.
    const int shift = frame * 11;
    const Box boxes[] = {{40, 120, 210, 330, 90, 100, 120},
                         {250, 80, 400, 330, 150, 140, 130},
                         {460, 150, 690, 330, 70, 80, 95},
                         {80 + shift, 380, 230 + shift, 450, 40, 40, 200},
                         {420 - shift, 420, 560 - shift, 490, 190, 120, 30},
                         {300, 360, 320, 560, 60, 60, 60}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int b, g, r;
            if (y < 300) {
                b = 220 - y / 3;
                g = 170 - y / 4;
                r = 120 + x / 12;
            } else {
                b = 80 + (y - 300) / 6;
                g = 85 + (y - 300) / 5 + x / 40;
                r = 90 + (y - 300) / 5;
            }
            // There is no break, so later boxes paint over earlier ones; the narrow last box stays
            // in front of the passing cars.
            for (const Box& box : boxes) {
                if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) {
                    // Example in the second box at y = 80: x = 250 gives 15 + 3, even, so blue
                    // stays 150; x = 256 gives 16 + 3, odd, so blue is 175.
                    b = box.b + ((x / 16 + y / 24) % 2) * 25;  // windows and panels
                    g = box.g;
                    r = box.r;
                }
            }
            const double d = std::hypot(x - 610.0, y - 60.0);
            // The glow falls from 90 at the centre to 0 at radius 90. At the centre red reaches
            // 120 + 50 + 90 = 260 before noise, hence the clamping.
            const int glow = d < 90 ? static_cast<int>(90 - d) : 0;
            std::uint8_t* p = &bgr[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            p[0] = Clamp(b + glow / 2 + noise());
            p[1] = Clamp(g + glow + noise());
            p[2] = Clamp(r + glow + noise());
        }
    }
    return bgr;
}

std::vector<std::vector<std::uint8_t>> EncodeFrames() {
    Handle compressor(tjInitCompress());
    if (!compressor) throw std::runtime_error("tjInitCompress failed");
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<std::uint8_t> pixels = Scene(i);
        // Worst-case size for these dimensions: TJFLAG_NOREALLOC forbids the library to replace
        // this vector's memory with a larger block.
        std::vector<std::uint8_t> jpeg(tjBufSize(kWidth, kHeight, TJSAMP_420));
        unsigned char* out = jpeg.data();
        // Holds the capacity going in and the compressed length coming out; the resize below makes
        // jpeg.size() that length.
        unsigned long size = jpeg.size();
        if (tjCompress2(compressor.get(), pixels.data(), kWidth, 0, kHeight, TJPF_BGR, &out, &size,
                        TJSAMP_420, kQuality, TJFLAG_NOREALLOC) != 0) {
            throw std::runtime_error(tjGetErrorStr2(compressor.get()));
        }
        jpeg.resize(size);
        frames.push_back(std::move(jpeg));
    }
    return frames;
}

const std::vector<std::vector<std::uint8_t>>& Frames() {
    static const std::vector<std::vector<std::uint8_t>> frames = EncodeFrames();
    return frames;
}

std::vector<std::uint8_t>& Picture() {
    static std::vector<std::uint8_t> picture(tovira::CJpeg::kMaxPictureBytes);
    return picture;
}

void BM_CJpeg(benchmark::State& state) {
    const auto& frames = Frames();
    auto& picture = Picture();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& jpeg = frames[i++ % frames.size()];
        int width = 0, height = 0, channels = 0;
        if (!tovira::CJpeg::Decode(jpeg.data(), jpeg.size(), picture.data(), picture.size(), 0, width, height,
                                   channels)) {
            state.SkipWithError("CJpeg::Decode failed");
            break;
        }
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TurboJPEG(benchmark::State& state) {
    const auto& frames = Frames();
    auto& picture = Picture();
    Handle decompressor(tjInitDecompress());
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& jpeg = frames[i++ % frames.size()];
        // The call receives a pitch and height but no capacity, so the buffer must hold at least
        // 720 * 576 * 3 = 1,244,160 bytes.
        if (tjDecompress2(decompressor.get(), jpeg.data(), jpeg.size(), picture.data(), kWidth, kWidth * 3,
                          kHeight, TJPF_BGR, 0) != 0) {
            state.SkipWithError("tjDecompress2 failed");
            break;
        }
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    // One picture per iteration, so items per second are frames per second.
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TurboJPEG)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!tovira::bench::InitializeBenchmarks(argc, argv, 15)) return 2;

    std::size_t bytes = 0;
    for (const auto& frame : Frames()) bytes += frame.size();
    std::printf("%d frames %dx%d quality %d 4:2:0, %.1f KB average\n", kFrames, kWidth, kHeight, kQuality,
                static_cast<double>(bytes) / kFrames / 1024.0);

    tovira::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // These strings must match the registered function names.
    const double ours = reporter.ItemsPerSecond("BM_CJpeg");
    const double reference = reporter.ItemsPerSecond("BM_TurboJPEG");
    // Also keeps the division below from meeting a zero reference.
    if (ours <= 0.0 || reference <= 0.0) {
        std::fprintf(stderr, "a benchmark did not run; no ratio\n");
        return 1;
    }
    std::printf("CJpeg %.1f frames/s, TurboJPEG %.1f frames/s\n", ours, reference);
    // Above 1 means CJpeg is faster; 300 against 400 frames/s prints 0.750.
    std::printf("ratio CJpeg/TurboJPEG frames per second: %.3f\n", ours / reference);
    return 0;
}
