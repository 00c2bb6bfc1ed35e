// Arbitrary bytes as one recorded frame: decoding must fail cleanly or fill at most the buffer,
// whether into one picture or straight into the three planes of the export.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/Jpeg.h"

namespace {

// libjpeg-turbo is not instrumented, so its writes past the picture are caught by a guard instead.
constexpr std::size_t kGuard = 256;
constexpr std::uint8_t kSentinel = 0x5A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> buffer(tovira::CJpeg::kMaxPictureBytes + kGuard, kSentinel);
    int width = -1;
    int height = -1;
    int channels = -1;
    const bool ok = tovira::CJpeg::Decode(data, size, buffer.data(), tovira::CJpeg::kMaxPictureBytes,
                                          size % 2 == 0 ? 0 : 1, width, height, channels);
    const auto guard = buffer.begin() + static_cast<std::ptrdiff_t>(tovira::CJpeg::kMaxPictureBytes);
    if (std::any_of(guard, buffer.end(), [](std::uint8_t b) { return b != kSentinel; })) std::abort();
    if (ok) {
        // A decoded picture must describe itself and fit the buffer it was decoded into.
        const bool valid =
            width > 0 && height > 0 && (channels == 1 || channels == 3) &&
            static_cast<std::size_t>(width) * height * channels <= tovira::CJpeg::kMaxPictureBytes;
        if (!valid) std::abort();
    }
    // The planes of a picture of the size the header gave, each followed by a guard.
    if (width > 0 && height > 0 && width <= 720 && height <= 576) {
        const int strides[3] = {width, (width + 1) / 2, (width + 1) / 2};
        const std::size_t sizes[3] = {static_cast<std::size_t>(width) * height,
                                      static_cast<std::size_t>(strides[1]) * ((height + 1) / 2),
                                      static_cast<std::size_t>(strides[2]) * ((height + 1) / 2)};
        std::vector<std::uint8_t> planes[3];
        std::uint8_t* starts[3];
        for (int i = 0; i < 3; ++i) {
            planes[i].assign(sizes[i] + kGuard, kSentinel);
            starts[i] = planes[i].data();
        }
        tovira::CJpeg::DecodeYuv420(data, size, width, height, starts, strides);
        for (int i = 0; i < 3; ++i) {
            const auto end = planes[i].begin() + static_cast<std::ptrdiff_t>(sizes[i]);
            if (std::any_of(end, planes[i].end(), [](std::uint8_t b) { return b != kSentinel; }))
                std::abort();
        }
    }
    return 0;
}
