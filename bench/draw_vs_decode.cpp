// Cost of drawing a camera's frame against decoding it: a decoded 720x576 colour frame, drawn with
// its caption and time into a 360x288 tile of the video surface, against CJpeg::Decode of the same
// frame. With 20 cameras at 25 frames per second the draw must cost at most half of the decode
// for the whole pipeline to fit in one core. The repetitions of both are interleaved in random
// order and the medians compared.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "MedianReporter.h"
#include "display/Jpeg.h"
#include "display/VideoDraw.h"
#include "display/VideoSurface.h"
#include "platform/System.h"

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kQuality = 75;
constexpr std::size_t kPictureBytes = static_cast<std::size_t>(kWidth) * kHeight * 3;

std::uint8_t Clamp(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// A yard seen by a camera: sky and asphalt gradients, buildings with windows, two cars, a lamp
// glow and sensor noise, so that the JPEG has the detail and size of a recorded frame.
std::vector<std::uint8_t> Scene() {
    std::vector<std::uint8_t> bgr(kPictureBytes);
    std::uint32_t seed = 0x2545F491u;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 24) % 19) - 9;
    };
    struct Box {
        int x0, y0, x1, y1, b, g, r;
    };
    const Box boxes[] = {{30, 110, 220, 330, 95, 105, 125},  {260, 70, 420, 330, 150, 140, 128},
                         {470, 140, 700, 330, 72, 82, 98},   {120, 390, 280, 455, 35, 40, 190},
                         {430, 430, 580, 500, 185, 120, 35}, {330, 350, 346, 566, 62, 62, 62}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int b = y < 300 ? 215 - y / 3 : 78 + (y - 300) / 6;
            int g = y < 300 ? 172 - y / 4 : 84 + (y - 300) / 5 + x / 40;
            int r = y < 300 ? 118 + x / 12 : 88 + (y - 300) / 5;
            for (const Box& box : boxes) {
                if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) {
                    b = box.b + ((x / 14 + y / 22) % 2) * 28;
                    g = box.g;
                    r = box.r;
                }
            }
            const double d = std::hypot(x - 600.0, y - 55.0);
            const int glow = d < 85 ? static_cast<int>(85 - d) : 0;
            std::uint8_t* p = &bgr[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            p[0] = Clamp(b + glow / 2 + noise());
            p[1] = Clamp(g + glow + noise());
            p[2] = Clamp(r + glow + noise());
        }
    }
    return bgr;
}

struct Frame {
    std::vector<std::uint8_t> jpeg;
    std::vector<std::uint8_t> decoded;
};

const Frame& TheFrame() {
    static const Frame frame = [] {
        Frame f;
        const std::vector<std::uint8_t> scene = Scene();
        f.jpeg.resize(kPictureBytes);
        int length = 0;
        if (!tovira::CJpeg::Encode(scene.data(), kWidth, kHeight, 3, kQuality, f.jpeg.data(), 1, length)) {
            std::fprintf(stderr, "CJpeg::Encode failed\n");
            std::exit(1);
        }
        f.jpeg.resize(static_cast<std::size_t>(length));
        f.decoded.resize(kPictureBytes);
        int width = 0, height = 0, channels = 0;
        if (!tovira::CJpeg::Decode(f.jpeg.data(), f.jpeg.size(), f.decoded.data(), f.decoded.size(), 0, width,
                                   height, channels) ||
            width != kWidth || height != kHeight || channels != 3) {
            std::fprintf(stderr, "CJpeg::Decode failed\n");
            std::exit(1);
        }
        return f;
    }();
    return frame;
}

void BM_Draw(benchmark::State& state) {
    const Frame& frame = TheFrame();
    tovira::VideoSurface surface(QSize(kWidth, kHeight));
    tovira::CVideoDraw renderer(&surface, 0, 0, kWidth, kHeight);
    const tovira::CellRect tile{360, 0, 720, 288};
    const tovira::PictureFormat format{kWidth, kHeight, 24};
    tovira::OverlayInfo overlay;
    const char caption[] = "Камера 7 Стоянка у въезда";
    std::memcpy(overlay.text.data(), caption, sizeof caption);
    overlay.frame = 10 * 3600 * 25;
    for (auto _ : state) {
        renderer.DrawColor(frame.decoded.data(), format, &tile, &overlay);
        ++overlay.frame;  // the time changes from frame to frame
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Decode(benchmark::State& state) {
    const Frame& frame = TheFrame();
    std::vector<std::uint8_t> picture(kPictureBytes);
    for (auto _ : state) {
        int width = 0, height = 0, channels = 0;
        if (!tovira::CJpeg::Decode(frame.jpeg.data(), frame.jpeg.size(), picture.data(), picture.size(), 0,
                                   width, height, channels)) {
            state.SkipWithError("CJpeg::Decode failed");
            break;
        }
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Draw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Fonts need a GUI application; no display is needed to draw into images.
    tovira::platform::PrepareOffscreenGui();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    if (!tovira::bench::InitializeBenchmarks(argc, argv, 15)) return 2;

    std::printf("frame %dx%d colour, JPEG quality %d, %.1f KB; tile 360x288 with caption and time\n", kWidth,
                kHeight, kQuality, static_cast<double>(TheFrame().jpeg.size()) / 1024.0);

    tovira::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double draw = reporter.ItemsPerSecond("BM_Draw");
    const double decode = reporter.ItemsPerSecond("BM_Decode");
    if (draw <= 0.0 || decode <= 0.0) {
        std::fprintf(stderr, "a benchmark did not run; no ratio\n");
        return 1;
    }
    std::printf("draw %.1f us/frame, decode %.1f us/frame\n", 1e6 / draw, 1e6 / decode);
    std::printf("ratio draw/decode: %.3f (target at most 0.500)\n", decode / draw);
    return 0;
}
