// The motion search's decoder gives exactly the luma a whole-picture decode at the same scale
// gives inside the area, whatever the picture's kind and wherever the area lies on its MCU grid.

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "engine/MotionDecoder.h"

namespace {

using namespace tovira;
using namespace tovira::motion;

// A textured, noisy picture: every coefficient of every block has something to carry.
std::vector<std::uint8_t> Picture(int width, int height) {
    // Three bytes a pixel with no padding between rows, the layout that pitch 0 tells TurboJPEG to
    // expect in Compress.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    // The fixed seed makes each run build the same picture, so a mismatch can be reproduced. The
    // arithmetic below wraps as unsigned, which is well defined.
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // The top five bits give 0 to 31; the low bits of such a generator repeat after short
            // periods and would draw patterns instead of noise.
            const int n = static_cast<int>(noise >> 27);
            std::uint8_t* p = &rgb[static_cast<std::size_t>((y * width + x) * 3)];
            p[0] = static_cast<std::uint8_t>((x * 7 + y * 3 + n) & 0xff);
            // Cells of 9 by 7 pixels drift against the 8 by 8 JPEG blocks, so edges fall inside
            // blocks. The largest value is 120 + 31 * 3 = 213, so this channel needs no mask.
            p[1] = static_cast<std::uint8_t>(((x / 9 + y / 7) % 2) * 120 + n * 3);
            p[2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
        }
    }
    return rgb;
}

// Gives an empty vector when compression fails, which the test asserts against before it decodes.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& rgb, int width, int height,
                                   int subsampling, int flags) {
    tjhandle handle = tjInitCompress();
    // A null buffer lets TurboJPEG allocate one of the size it needs; it must go back through
    // tjFree, after the bytes are copied out.
    unsigned char* jpeg = nullptr;
    unsigned long length = 0;
    const int status =
        tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &length, subsampling, 80, flags);
    std::vector<std::uint8_t> out;
    if (status == 0) out.assign(jpeg, jpeg + length);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

// The whole picture's luma at num / denom of its size.
std::vector<std::uint8_t> WholeLuma(const std::vector<std::uint8_t>& jpeg, int width, int height, int num,
                                    int denom, int& scaledWidth) {
    const tjscalingfactor factor{num, denom};
    // TJSCALED rounds up: 350 at 1/8 gives 44, not 43. The caller needs this width as the row
    // stride of the result.
    scaledWidth = TJSCALED(width, factor);
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(scaledWidth * TJSCALED(height, factor)));
    tjhandle handle = tjInitDecompress();
    const int status = tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                                     luma.data(), scaledWidth, 0, TJSCALED(height, factor), TJPF_GRAY, 0);
    tjDestroy(handle);
    // A failed decode returns nothing, so that the caller's check stops the test instead of
    // comparing against zeros.
    if (status != 0) luma.clear();
    return luma;
}

TEST(MotionDecoder, TheAreaIsExactlyWhatAWholeDecodeShowsThere) {
    struct Kind {
        const char* what;
        int width, height, subsampling, flags;
    };
    // A 4:2:0 MCU covers 16 by 16 pixels. 350 x 290 leaves 14 columns and 2 rows in the last MCUs,
    // while 352 x 288 fills them. The other samplings change the MCU's size, and the progressive
    // kind spreads the coefficients over several scans.
    const Kind kinds[] = {
        {"4:2:0 of the recorder's size", 720, 576, TJSAMP_420, 0},
        {"4:2:0 of sides off the MCU grid", 350, 290, TJSAMP_420, 0},
        {"4:2:2", 352, 288, TJSAMP_422, 0},
        {"4:4:4", 352, 288, TJSAMP_444, 0},
        {"grey", 352, 288, TJSAMP_GRAY, 0},
        {"progressive", 352, 288, TJSAMP_420, TJFLAG_PROGRESSIVE},
    };
    struct Area {
        const char* what;
        int x, y, w, h;  // shares of the picture in per cent
    };
    const Area areas[] = {
        {"in the middle", 33, 25, 34, 50},
        {"along the left and top edges", 0, 0, 30, 40},
        {"along the right and bottom edges", 70, 60, 30, 40},
        {"the whole picture", 0, 0, 100, 100},
        {"a narrow one, decoded at a larger scale", 40, 40, 6, 10},
    };
    // One decoder serves all kinds and areas in turn, so anything it wrongly kept from an earlier
    // picture would show up in a later comparison.
    LumaDecoder decoder;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::vector<std::uint8_t> jpeg =
            Compress(Picture(kind.width, kind.height), kind.width, kind.height, kind.subsampling, kind.flags);
        ASSERT_FALSE(jpeg.empty());
        for (const Area& area : areas) {
            SCOPED_TRACE(area.what);
            MotionRequest request;
            // Integer division rounds down: 33 per cent of 352 starts the area at column 116.
            request.x = area.x * kind.width / 100;
            request.y = area.y * kind.height / 100;
            request.width = area.w * kind.width / 100;
            request.height = area.h * kind.height / 100;
            Geometry geometry;
            std::vector<std::uint8_t> plane;
            ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), request, geometry, plane));
            // Decode is given no picture size, so equality also shows that it worked with the true
            // width and height.
            ASSERT_EQ(geometry, GeometryFor(request, kind.width, kind.height));
            // An empty area would pass the comparison below without looking at a pixel.
            ASSERT_GT(geometry.Width(), 0);
            int scaledWidth = 0;
            const std::vector<std::uint8_t> whole =
                WholeLuma(jpeg, kind.width, kind.height, geometry.num, geometry.denom, scaledWidth);
            ASSERT_FALSE(whole.empty());
            // Mismatches are counted, so a bad area gives one failure with its size and scale
            // instead of thousands.
            int wrong = 0;
            for (int y = geometry.y0; y < geometry.y1; ++y) {
                for (int x = geometry.x0; x < geometry.x1; ++x) {
                    // The bounds are half-open and in scaled pixels. The plane holds the area
                    // alone, so its index starts at x0, y0 with stride Width(), while the whole
                    // picture is indexed from its own corner with stride scaledWidth.
                    const std::size_t at =
                        static_cast<std::size_t>((y - geometry.y0) * geometry.Width() + (x - geometry.x0));
                    if (plane[at] != whole[static_cast<std::size_t>(y * scaledWidth + x)]) ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << "of " << geometry.Width() << " x " << geometry.Height() << " at scale "
                                << geometry.num << "/" << geometry.denom;
        }
    }
}

}  // namespace
