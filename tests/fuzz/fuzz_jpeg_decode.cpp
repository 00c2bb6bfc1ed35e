// Arbitrary bytes as one recorded frame: decoding must fail cleanly or fill at most the buffer.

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
    return 0;
}
