/*
 * Drives CJpeg's full, scaled and planar decoding and its encoding with pictures made in memory,
 * and checks the results, the reported sizes and the bytes that have to stay unwritten. Pixel
 * generators feed EncodeFixture for a known good JPEG, and the marker helpers find where a test
 * cuts, pads or overwrites it. Output mostly lands in a GuardedBuffer, whose spare bytes the codec
 * is not told about, so an overrun shows as a changed sentinel. Comparisons with source pixels
 * allow for JPEG loss, while comparisons with another decode of the same picture are mostly byte
 * for byte. The threaded tests share read-only inputs and give each thread its own output and
 * counter.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/Jpeg.h"

namespace tovira {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A write of this very value goes unnoticed, so the checks rely on long runs of it rather than on
// single bytes.
constexpr std::uint8_t kSentinel = 0xA5;

// A destination whose bytes past `capacity` must survive every call.
struct GuardedBuffer {
    // An overrun of up to this many bytes stays inside the vector and is reported as a failed
    // check instead of corrupting the heap.
    static constexpr std::size_t kGuard = 4096;
    // Both the usable part and the guard start as the sentinel, so one buffer can show an overrun
    // and also whether anything was written at all.
    explicit GuardedBuffer(std::size_t capacityBytes)
        : capacity(capacityBytes), bytes(capacityBytes + kGuard, kSentinel) {}
    std::uint8_t* data() { return bytes.data(); }
    // Looks from `from` to the end of the guard: 0 asks whether the whole buffer is unwritten,
    // `capacity` asks about the guard alone.
    bool Untouched(std::size_t from) const {
        for (std::size_t i = from; i < bytes.size(); ++i) {
            if (bytes[i] != kSentinel) return false;
        }
        return true;
    }
    bool GuardIntact() const { return Untouched(capacity); }
    // The size to tell the codec; bytes.size() is larger by kGuard and must not be passed as the
    // room available.
    std::size_t capacity;
    Bytes bytes;
};

// Lets unique_ptr own a TurboJPEG handle. unique_ptr skips the deleter for a null pointer, so a
// failed tjInit call needs no special case here.
struct HandleDeleter {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};

// Fixtures are encoded by TurboJPEG directly so that decode tests do not depend on CJpeg::Encode.
Bytes EncodeFixture(const Bytes& pixels, int width, int height, int channels, int quality = 95,
                    int colourSubsampling = TJSAMP_420) {
    std::unique_ptr<void, HandleDeleter> handle(tjInitCompress());
    // One-channel input has no chroma, so the requested subsampling is ignored for it.
    const int subsampling = channels == 1 ? TJSAMP_GRAY : colourSubsampling;
    // tjBufSize gives the worst case for this size and subsampling. That much room is required
    // because TJFLAG_NOREALLOC forbids TurboJPEG to replace the vector's memory with a larger
    // block.
    Bytes jpeg(tjBufSize(width, height, subsampling));
    unsigned char* out = jpeg.data();
    // Goes in as the room available and comes back as the length of the JPEG, which the resize
    // below relies on.
    unsigned long size = jpeg.size();
    // The 0 after the width is the row pitch and means tightly packed rows, the layout the pixel
    // generators produce.
    if (!handle ||
        tjCompress2(handle.get(), pixels.data(), width, 0, height, channels == 1 ? TJPF_GRAY : TJPF_BGR, &out,
                    &size, subsampling, quality, TJFLAG_NOREALLOC) != 0) {
        // ADD_FAILURE is used because the fatal ASSERT macros need a function returning void. The
        // caller goes on with an empty JPEG.
        ADD_FAILURE() << "fixture encoding failed";
        return {};
    }
    jpeg.resize(size);
    return jpeg;
}

// 13 x 7 (a row of 39 bytes, not a multiple of 4) in four solid quadrants split at x = 6 and
// y = 4, so every quadrant has a distinct colour and top, bottom, left and right can be told apart.
constexpr int kQuadWidth = 13;
constexpr int kQuadHeight = 7;
using Pixel = std::array<int, 3>;  // blue, green, red; grey uses the first
// Indexed as top left, top right, bottom left, bottom right. Any two entries differ by at least
// 160 in some channel, and the grey levels below by at least 70, far beyond the tolerance used
// when comparing.
constexpr Pixel kColourQuadrants[4] = {{40, 40, 220}, {40, 200, 40}, {220, 60, 40}, {200, 200, 200}};
constexpr Pixel kGreyQuadrants[4] = {{20}, {100}, {170}, {240}};

const Pixel& QuadrantAt(int x, int y, int channels) {
    // The lower half adds 2 and the right half adds 1: (6, 3) gives 0 + 1 = 1, top right, and (5,
    // 4) gives 2 + 0 = 2, bottom left.
    const int quadrant = (y >= 4 ? 2 : 0) + (x >= 6 ? 1 : 0);
    return channels == 1 ? kGreyQuadrants[quadrant] : kColourQuadrants[quadrant];
}

// Rows are appended top first without padding, 13 x 7 x 3 = 273 bytes in colour and 91 in grey, so
// buffer order equals screen order.
Bytes QuadrantPixels(int channels) {
    Bytes pixels;
    for (int y = 0; y < kQuadHeight; ++y) {
        for (int x = 0; x < kQuadWidth; ++x) {
            for (int c = 0; c < channels; ++c)
                pixels.push_back(static_cast<std::uint8_t>(QuadrantAt(x, y, channels)[c]));
        }
    }
    return pixels;
}

// Deterministic noise: gives a few kilobytes of entropy-coded data to damage.
Bytes NoisePixels(int width, int height, int channels, std::uint32_t seed = 1) {
    // The cast comes first so that the whole product is computed in size_t rather than int.
    Bytes pixels(static_cast<std::size_t>(width) * height * channels);
    for (auto& p : pixels) {
        // A linear congruential step that wraps modulo 2^32, which is well defined for unsigned
        // values. The top byte is taken because the low bits of such a generator repeat quickly.
        // Seed 1 becomes 1015568748, so the first byte is 60.
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<std::uint8_t>(seed >> 24);
    }
    return pixels;
}

// Offset of the first byte after a marker segment's two-byte length, or npos.
std::size_t SegmentBody(const Bytes& jpeg, std::uint8_t marker) {
    // Starts behind the two-byte start marker and searches byte by byte, without stepping over
    // segments by their length. The bound keeps both length bytes inside the data. Callers do
    // arithmetic on the result unchecked, so the marker has to be present.
    for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i + 4;
    }
    return std::string::npos;
}

// Finds the first byte of coded picture data, just behind the start-of-scan header.
std::size_t EntropyStart(const Bytes& jpeg) {
    const std::size_t body = SegmentBody(jpeg, 0xDA);
    // A segment's length is stored high byte first and counts its own two bytes, hence the start
    // at body - 2. A three-component scan header has length 12, so the data begins at body + 10.
    return body - 2 + (jpeg[body - 2] << 8 | jpeg[body - 1]);
}

// The -1 defaults can't come from a real header, so a test can tell outputs that were left alone
// from outputs that were set.
struct Decoded {
    bool ok = false;
    int width = -1;
    int height = -1;
    int channels = -1;
};

// Passes `capacity` and not the vector's size, which keeps the guard outside the room CJpeg
// believes it has.
Decoded DecodeInto(const Bytes& jpeg, GuardedBuffer& dest, std::uint8_t bottomUp = 0) {
    Decoded d;
    d.ok = CJpeg::Decode(jpeg.data(), jpeg.size(), dest.data(), dest.capacity, bottomUp, d.width, d.height,
                         d.channels);
    return d;
}

// Decodes into a buffer of exactly the picture's size and compares each buffer row with the source
// row that the flag should put there.
TEST(JpegDecode, PacksRowsInRequestedOrder) {
    struct Case {
        const char* name;
        int channels;
        std::uint8_t bottomUp;
        // The expected order is kept apart from the flag because the flag is not a plain truth
        // value: 1 turns the rows over, 2 does not.
        bool bottomRowFirst;
    };
    const Case cases[] = {
        {"colour top-down", 3, 0, false},
        {"colour bottom-up", 3, 1, true},
        {"colour flag 2 is top-down", 3, 2, false},
        {"grey top-down", 1, 0, false},
        {"grey bottom-up", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = EncodeFixture(QuadrantPixels(c.channels), kQuadWidth, kQuadHeight, c.channels);
        GuardedBuffer dest(static_cast<std::size_t>(kQuadWidth) * kQuadHeight * c.channels);
        const Decoded d = DecodeInto(jpeg, dest, c.bottomUp);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, kQuadWidth);
        EXPECT_EQ(d.height, kQuadHeight);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_TRUE(dest.GuardIntact());
        // Pixels next to a quadrant border carry chroma from both sides; all others must match.
        for (int row = 0; row < kQuadHeight; ++row) {
            // Maps a buffer row to its screen row: with the bottom row first, buffer row 0 holds y
            // = 6 and buffer row 6 holds y = 0.
            const int y = c.bottomRowFirst ? kQuadHeight - 1 - row : row;
            if (y == 3 || y == 4) continue;
            for (int x = 0; x < kQuadWidth; ++x) {
                if (x == 5 || x == 6) continue;
                // Rows follow each other without padding, so a colour row starts 39 bytes after
                // the one before; a decoder that aligned rows to 4 bytes would fail from row 1 on.
                const std::uint8_t* got =
                    &dest.bytes[(static_cast<std::size_t>(row) * kQuadWidth + x) * c.channels];
                for (int ch = 0; ch < c.channels; ++ch) {
                    // The tolerance absorbs JPEG loss yet can't hide a swapped quadrant: one value
                    // would have to lie within 24 of two levels that are at least 70 apart.
                    ASSERT_NEAR(got[ch], QuadrantAt(x, y, c.channels)[ch], 24)
                        << "buffer row " << row << " x " << x << " channel " << ch;
                }
            }
        }
    }
}

// Input without a readable frame header must fail before any output is set, unlike a damaged body,
// where the size is already known.
TEST(JpegDecode, NonJpegFailsAtHeaderAndLeavesOutputsAlone) {
    const Bytes valid = EncodeFixture(QuadrantPixels(3), kQuadWidth, kQuadHeight, 3);
    // The last case keeps the frame header's marker and length but ends before its contents, so a
    // valid start is there and the picture size is not.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}},
        {"png signature",
         Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'}},
        {"start marker only", Bytes{0xFF, 0xD8}},
        {"cut before the frame header",
         Bytes(valid.begin(), valid.begin() + static_cast<long>(SegmentBody(valid, 0xC0)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The largest buffer is used so that lack of room can't be the reason for the refusal.
        GuardedBuffer dest(CJpeg::kMaxPictureBytes);
        const Decoded d = DecodeInto(c.bytes, dest);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.width, -1);
        EXPECT_EQ(d.height, -1);
        EXPECT_EQ(d.channels, -1);
        EXPECT_TRUE(dest.Untouched(0));
    }
}

// Once the header has been read the size is reported even though the scan is bad, so a caller must
// go by the return value and not by the size.
TEST(JpegDecode, DamagedBodyFailsWithHeaderValuesSet) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    const Bytes valid = EncodeFixture(NoisePixels(kWidth, kHeight, 3), kWidth, kHeight, 3);
    const std::size_t entropy = EntropyStart(valid);
    // Halfway through the coded data, so part of the picture can decode before the damage is met.
    const std::size_t middle = entropy + (valid.size() - entropy) / 2;
    // Guarantees more than 500 bytes behind `middle`, which the damage functions need: they write
    // up to 64 bytes from there without a bounds check.
    ASSERT_GT(valid.size() - entropy, 1000u);

    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"truncated mid-scan", [&](Bytes& b) { b.resize(middle); }},
        {"end marker mid-scan", [&](Bytes& b) { b[middle] = 0xFF, b[middle + 1] = 0xD9; }},
        {"restart marker without restart interval",
         [&](Bytes& b) { b[middle] = 0xFF, b[middle + 1] = 0xD3; }},
        {"entropy bytes overwritten",
         [&](Bytes& b) {
             // A remainder of 255 is at most 254, so the written run contains no 0xFF of its own,
             // the byte that opens a marker.
             for (std::size_t i = middle; i < middle + 64; ++i)
                 b[i] = static_cast<std::uint8_t>(i * 37 % 255);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that one kind of damage doesn't carry over into the next.
        Bytes jpeg = valid;
        c.damage(jpeg);
        GuardedBuffer dest(static_cast<std::size_t>(kWidth) * kHeight * 3);
        const Decoded d = DecodeInto(jpeg, dest);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.width, kWidth);
        EXPECT_EQ(d.height, kHeight);
        EXPECT_EQ(d.channels, 3);
        // Only the guard is checked, because rows ahead of the damage may already have been
        // written into the picture area.
        EXPECT_TRUE(dest.GuardIntact());
    }
}

// Bytes a camera leaves between two marker segments or after the scan: the codec warns of
// "extraneous bytes before marker", and the picture is whole all the same.
Bytes WithBytesBefore(Bytes jpeg, std::size_t at, std::size_t count) {
    // The vector is taken by value, so the caller's clean fixture stays usable as the reference.
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), count, 0x00);
    return jpeg;
}

// Stray bytes alone must be tolerated, but they must not mask real damage that follows: the cut
// cases combine both and have to fail.
TEST(JpegDecode, ExtraneousBytesBeforeAMarkerStillDecodeTheWholePicture) {
    constexpr int kWidth = 64, kHeight = 48;
    for (const int channels : {3, 1}) {
        const Bytes clean = EncodeFixture(NoisePixels(kWidth, kHeight, channels), kWidth, kHeight, channels);
        // SegmentBody points behind the two marker bytes and the two length bytes, so going back 4
        // lands on the marker's 0xFF.
        const std::size_t beforeTables = SegmentBody(clean, 0xDB) - 4;
        // The end marker is the last two bytes of the fixture.
        const std::size_t beforeEnd = clean.size() - 2;
        const std::size_t entropy = EntropyStart(clean);
        const struct {
            const char* name;
            Bytes jpeg;
            bool whole;
        } cases[] = {
            {"before the tables", WithBytesBefore(clean, beforeTables, 5), true},
            {"before the end marker", WithBytesBefore(clean, beforeEnd, 3), true},
            {"both, and cut off mid-scan",
             [&] {
                 Bytes cut = WithBytesBefore(clean, beforeTables, 5);
                 // The five inserted bytes push the scan back by five, so they are added to keep
                 // exactly half of the coded data.
                 cut.resize(entropy + 5 + (clean.size() - entropy) / 2);
                 return cut;
             }(),
             false},
            {"before the end marker, without it",
             [&] {
                 Bytes cut = WithBytesBefore(clean, beforeEnd, 3);
                 // Leaves the complete scan and the three stray bytes, with only the end marker
                 // gone.
                 cut.resize(cut.size() - 2);
                 return cut;
             }(),
             false},
        };
        for (const std::uint8_t bottomUp : {0, 1}) {
            const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * channels;
            GuardedBuffer expected(bytes);
            // The reference is decoded with the same row order as the cases, which makes a byte
            // for byte comparison possible.
            ASSERT_TRUE(DecodeInto(clean, expected, bottomUp).ok);
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (channels == 1 ? ", grey" : ", colour") +
                             (bottomUp ? ", bottom-up" : ""));
                GuardedBuffer dest(bytes);
                const Decoded d = DecodeInto(c.jpeg, dest, bottomUp);
                EXPECT_EQ(d.ok, c.whole);
                EXPECT_EQ(d.width, kWidth);
                EXPECT_TRUE(dest.GuardIntact());
                if (c.whole) {
                    // The comparison covers the guards too. EXPECT_TRUE on the result keeps a
                    // failure from printing thousands of bytes, as EXPECT_EQ would.
                    EXPECT_TRUE(dest.bytes == expected.bytes) << "the same picture as without the bytes";
                }
            }
        }
    }
}

// Rewrites the frame size in the header; the scan data then no longer matches, which does not
// matter for a picture that must be refused before decoding.
Bytes WithFrameSize(Bytes jpeg, int width, int height) {
    // The frame header's contents are one byte of sample precision, then height, then width, each
    // high byte first. A height of 21859 is written as 0x55 0x63 and a width of 65500 as 0xFF
    // 0xDC. The header must be a baseline one, marker 0xC0.
    const std::size_t sof = SegmentBody(jpeg, 0xC0);
    jpeg[sof + 1] = static_cast<std::uint8_t>(height >> 8);
    jpeg[sof + 2] = static_cast<std::uint8_t>(height);
    jpeg[sof + 3] = static_cast<std::uint8_t>(width >> 8);
    jpeg[sof + 4] = static_cast<std::uint8_t>(width);
    return jpeg;
}

// Tests the size limit from both sides: a buffer of exactly the needed bytes is accepted, one byte
// less is refused. The size is reported either way.
TEST(JpegDecode, RefusesPictureLargerThanBuffer) {
    const Bytes colour = EncodeFixture(QuadrantPixels(3), kQuadWidth, kQuadHeight, 3);
    const Bytes grey = EncodeFixture(QuadrantPixels(1), kQuadWidth, kQuadHeight, 1);
    // A flat picture, so that even at this width the scan stays small. Its real height is 32 rows
    // until WithFrameSize changes the header.
    const Bytes wide = EncodeFixture(Bytes(65500 * 32 * 3, 128), 65500, 32, 3, 75);
    constexpr std::size_t kColourBytes = kQuadWidth * kQuadHeight * 3;
    constexpr std::size_t kGreyBytes = kQuadWidth * kQuadHeight;
    const struct {
        const char* name;
        const Bytes jpeg;
        std::size_t capacity;
        bool fits;
        int width, height, channels;
    } cases[] = {
        {"colour, exact fit", colour, kColourBytes, true, kQuadWidth, kQuadHeight, 3},
        {"colour, one byte short", colour, kColourBytes - 1, false, kQuadWidth, kQuadHeight, 3},
        {"grey, exact fit", grey, kGreyBytes, true, kQuadWidth, kQuadHeight, 1},
        {"grey, one byte short", grey, kGreyBytes - 1, false, kQuadWidth, kQuadHeight, 1},
        // 65500 x 21859 x 3 wraps in 32 bits to 326,204 bytes, which would fit the largest buffer;
        // the scan holds two rows of blocks, enough for a decode that starts to write past the buffer.
        {"size that wraps in 32 bits", WithFrameSize(wide, 65500, 21859), CJpeg::kMaxPictureBytes, false,
         65500, 21859, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer dest(c.capacity);
        const Decoded d = DecodeInto(c.jpeg, dest);
        EXPECT_EQ(d.ok, c.fits);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.channels, c.channels);
        if (c.fits) {
            EXPECT_TRUE(dest.GuardIntact());
        } else {
            // Stricter than the guard check: the size must be compared before the first row is
            // produced, not while rows are being written.
            EXPECT_TRUE(dest.Untouched(0)) << "a refused picture must not be written at all";
        }
    }
}

// A smooth picture: a reduced decode then matches the average of the full decode's pixels it covers.
Bytes GradientPixels(int width, int height, int channels) {
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Blue rises to the right, green downwards and red along the diagonal, so swapped
            // channels or axes show. Grey takes the first ramp only. Values stay below 255, for
            // example 99 * 255 / 100 = 252.
            const int values[3] = {x * 255 / width, y * 255 / height, (x + y) * 255 / (width + height)};
            for (int c = 0; c < channels; ++c) pixels.push_back(static_cast<std::uint8_t>(values[c]));
        }
    }
    return pixels;
}

// Checks DecodeScaled against the codec's own full decode, so the loss from encoding is on both
// sides and only the reduction is measured.
TEST(JpegDecodeScaled, ReducedPicturesAreTheFullOneAveragedInScreenPixels) {
    constexpr int kWidth = 100, kHeight = 60;  // not multiples of 4 or 8: the last block is partial
    for (const int channels : {3, 1}) {
        const Bytes jpeg =
            EncodeFixture(GradientPixels(kWidth, kHeight, channels), kWidth, kHeight, channels);
        GuardedBuffer full(static_cast<std::size_t>(kWidth) * kHeight * channels);
        ASSERT_TRUE(DecodeInto(jpeg, full).ok);
        for (const int scale : {1, 2, 4, 8}) {
            SCOPED_TRACE(std::to_string(scale) + (channels == 1 ? ", grey" : ", colour"));
            // Sizes round up so that a partial block still gives a pixel: at scale 8, 100 x 60
            // becomes 13 x 8.
            const int w = (kWidth + scale - 1) / scale, h = (kHeight + scale - 1) / scale;
            // Screen pixels take four bytes each, and the 8 extra bytes make the pitch differ from
            // the row's own length: at scale 8, 13 * 4 + 8 = 60.
            const int pitch = w * 4 + 8;  // the row's padding stays untouched
            GuardedBuffer dest(static_cast<std::size_t>(pitch) * h);
            int width = 0, height = 0;
            ASSERT_TRUE(CJpeg::DecodeScaled(jpeg.data(), jpeg.size(), scale, dest.data(), dest.capacity,
                                            pitch, width, height));
            EXPECT_EQ(width, w);
            EXPECT_EQ(height, h);
            EXPECT_TRUE(dest.GuardIntact());
            int worst = 0;
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* row = dest.data() + static_cast<std::size_t>(y) * pitch;
                for (int b = w * 4; b < pitch; ++b) ASSERT_EQ(row[b], kSentinel);
                for (int x = 0; x < w; ++x) {
                    // The fourth byte of each pixel is set to 0xFF, also for grey pictures.
                    ASSERT_EQ(row[x * 4 + 3], 0xFF);
                    for (int c = 0; c < 3; ++c) {
                        int sum = 0, n = 0;
                        // The source area is clipped at the picture's edge and `n` counts what is
                        // left. At scale 8 the last column covers x = 96 to 99 and the last row y
                        // = 56 to 59, so the corner pixel averages 16 samples instead of 64.
                        for (int fy = y * scale; fy < std::min(kHeight, (y + 1) * scale); ++fy) {
                            for (int fx = x * scale; fx < std::min(kWidth, (x + 1) * scale); ++fx, ++n) {
                                // A grey source has one byte per pixel, which is expected in all
                                // three colour bytes of the output.
                                sum += full.bytes[static_cast<std::size_t>(fy * kWidth + fx) * channels +
                                                  static_cast<std::size_t>(channels == 1 ? 0 : c)];
                            }
                        }
                        worst = std::max(worst, std::abs(row[x * 4 + c] - sum / n));
                    }
                }
            }
            // At scale 1 the average is the pixel itself, so only a rounding step is allowed. A
            // reduced decode need not average exactly as the loop does and gets more room.
            EXPECT_LE(worst, scale == 1 ? 1 : 12);
        }
    }
}

TEST(JpegDecodeScaled, RefusesWhatDoesNotFitOrIsDamagedAndToleratesStrayBytes) {
    constexpr int kWidth = 64, kHeight = 48;
    const Bytes clean = EncodeFixture(NoisePixels(kWidth, kHeight, 3), kWidth, kHeight, 3);
    const Bytes stray = WithBytesBefore(clean, SegmentBody(clean, 0xDB) - 4, 5);
    Bytes cut = clean;
    cut.resize(EntropyStart(clean) + (clean.size() - EntropyStart(clean)) / 2);
    // Half the width at four bytes a pixel is 128, and the 24 rows of the reduced picture then
    // need 3072 bytes.
    constexpr int kPitch = kWidth / 2 * 4;
    const struct {
        const char* name;
        // A reference, not a copy: the check at the end of the test recognises the undamaged
        // picture by its address.
        const Bytes& jpeg;
        int scale, pitch;
        std::size_t capacity;
        bool ok;
    } cases[] = {
        {"whole", clean, 2, kPitch, kPitch * kHeight / 2, true},
        {"stray bytes before the tables", stray, 2, kPitch, kPitch * kHeight / 2, true},
        {"cut off mid-scan", cut, 2, kPitch, kPitch * kHeight / 2, false},
        {"rows narrower than the picture", clean, 2, kPitch - 4, kPitch * kHeight / 2, false},
        {"buffer a row short", clean, 2, kPitch, kPitch * (kHeight / 2 - 1), false},
        {"no such reduction", clean, 3, kPitch, kPitch * kHeight / 2, false},
    };
    GuardedBuffer expected(kPitch * kHeight / 2);
    int width = 0, height = 0;
    ASSERT_TRUE(CJpeg::DecodeScaled(clean.data(), clean.size(), 2, expected.data(), expected.capacity, kPitch,
                                    width, height));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer dest(c.capacity);
        EXPECT_EQ(CJpeg::DecodeScaled(c.jpeg.data(), c.jpeg.size(), c.scale, dest.data(), c.capacity, c.pitch,
                                      width, height),
                  c.ok);
        EXPECT_TRUE(dest.GuardIntact());
        if (c.ok) {
            // Accepted cases use the same capacity as the reference, so the vectors have equal
            // length and the stray bytes must not have changed a single byte.
            EXPECT_TRUE(dest.bytes == expected.bytes);
        } else if (&c.jpeg == &clean) {
            EXPECT_TRUE(dest.Untouched(0)) << "refused before writing";
        }
    }
}

// The codec keeps nothing between calls: cameras decoding on their own threads at once get exactly
// the pictures one thread decoding them in turn gets, at full size and reduced.
TEST(JpegDecode, ThreadsDecodingAtOnceGetTheSerialPictures) {
    constexpr int kWidth = 720, kHeight = 576, kPictures = 6, kThreads = 8, kRounds = 4;
    std::vector<Bytes> jpegs;
    for (int i = 0; i < kPictures; ++i) {
        // A different seed per picture, so that a result mixed up between threads can't match by
        // chance.
        jpegs.push_back(EncodeFixture(NoisePixels(kWidth, kHeight, 3, static_cast<std::uint32_t>(i + 7)),
                                      kWidth, kHeight, 3, 80));
    }
    // Returns the whole output buffer, or an empty one on failure. The same function makes the
    // serial references and the threaded results, so both are laid out alike.
    const auto decode = [&](int i, int scale) {
        const int pitch = kWidth / scale * 4;
        // Four bytes per full-size pixel is enough for either kind of decode. The vector starts as
        // zeros, so the part a decode doesn't write compares equal as well.
        Bytes out(static_cast<std::size_t>(kWidth) * kHeight * 4);
        int w = 0, h = 0, channels = 0;
        const bool ok = scale == 1 ? CJpeg::Decode(jpegs[i].data(), jpegs[i].size(), out.data(), out.size(),
                                                   0, w, h, channels)
                                   : CJpeg::DecodeScaled(jpegs[i].data(), jpegs[i].size(), scale, out.data(),
                                                         out.size(), pitch, w, h);
        if (!ok) out.clear();
        return out;
    };
    std::vector<Bytes> serial;
    for (int i = 0; i < kPictures; ++i) {
        // Puts the two sizes of a picture side by side: picture i at full size is entry 2i, and at
        // half size entry 2i + 1.
        for (const int scale : {1, 2}) serial.push_back(decode(i, scale));
    }
    // Each thread increments only its own element, so no lock is needed; the totals are read after
    // the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (int k = 0; k < kPictures * 2; ++k) {
                    // Entry 7, for example, splits into picture 3 at scale 2. Starting at offset t
                    // makes threads work on different pictures at the same moment.
                    const int n = (k + t) % (kPictures * 2);  // each thread in its own order
                    if (decode(n / 2, n % 2 == 0 ? 1 : 2) != serial[static_cast<std::size_t>(n)])
                        ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Needed because a failed decode is an empty vector: if the serial and threaded decodes both
    // failed they would compare equal and the test would pass.
    for (const Bytes& picture : serial) ASSERT_FALSE(picture.empty());
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

// Planes of a size that is no multiple of the codec's blocks (14 x 6, chroma 7 x 3) with rows wider
// than the picture and guards after each plane: the decoder fills exactly the picture's samples,
// in the full range JPEG keeps.
TEST(JpegDecodeYuv420, FillsThePlanesOfA420ColourPicture) {
    constexpr int kWidth = 14, kHeight = 6, kChromaWidth = 7, kChromaHeight = 3, kStride = 24;
    // A single colour throughout, so chroma averaging and block edges have no effect and each
    // plane has one expected value.
    Bytes pixels(kWidth * kHeight * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3)
        pixels[i] = 40, pixels[i + 1] = 90, pixels[i + 2] = 160;
    const Bytes jpeg = EncodeFixture(pixels, kWidth, kHeight, 3);
    // Each plane has its own guard, sized by stride times rows: 24 x 6 = 144 bytes for luma and 24
    // x 3 = 72 for each chroma plane.
    std::array<GuardedBuffer, 3> planes{GuardedBuffer(kStride * kHeight),
                                        GuardedBuffer(kStride * kChromaHeight),
                                        GuardedBuffer(kStride * kChromaHeight)};
    std::uint8_t* const data[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    const int strides[3] = {kStride, kStride, kStride};
    ASSERT_TRUE(CJpeg::DecodeYuv420(jpeg.data(), jpeg.size(), kWidth, kHeight, data, strides));
    // BT.601 full range of blue-green-red (40, 90, 160): Y 105, Cb 91, Cr 167.
    const int expected[3] = {105, 91, 167};
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? kWidth : kChromaWidth, h = p == 0 ? kHeight : kChromaHeight;
        for (int y = 0; y < h; ++y) {
            // Runs over the full stride, so the padding behind each row is checked along with the
            // samples.
            for (int x = 0; x < kStride; ++x) {
                const std::uint8_t v =
                    planes[static_cast<std::size_t>(p)].bytes[static_cast<std::size_t>(y * kStride + x)];
                if (x < w) {
                    // The chroma values tell the ranges apart: squeezed into video range, Cb would
                    // be about 96 and Cr about 162, both outside the tolerance of 2.
                    EXPECT_NEAR(v, expected[p], 2) << p << " " << x << "," << y;
                } else {
                    EXPECT_EQ(v, kSentinel) << p << " " << x << "," << y;
                }
            }
        }
        EXPECT_TRUE(planes[static_cast<std::size_t>(p)].GuardIntact());
    }
}

// DecodeYuv420 takes only intact 4:2:0 colour pictures of exactly the even size asked for;
// anything else returns false, which leaves the caller to use another decode.
TEST(JpegDecodeYuv420, LeavesOtherPicturesToDecode) {
    constexpr int kWidth = 64, kHeight = 48;
    const Bytes colour = EncodeFixture(NoisePixels(kWidth, kHeight, 3), kWidth, kHeight, 3);
    Bytes truncated = colour;
    truncated.resize(EntropyStart(colour) + (colour.size() - EntropyStart(colour)) / 2);
    const struct {
        const char* name;
        Bytes jpeg;
        int width, height;
    } cases[] = {
        {"another width", colour, kWidth + 2, kHeight},
        {"another height", colour, kWidth, kHeight - 2},
        {"an odd width", EncodeFixture(NoisePixels(13, 8, 3), 13, 8, 3), 13, 8},
        {"an odd height", EncodeFixture(NoisePixels(14, 7, 3), 14, 7, 3), 14, 7},
        {"grey", EncodeFixture(NoisePixels(kWidth, kHeight, 1), kWidth, kHeight, 1), kWidth, kHeight},
        {"4:4:4 chroma", EncodeFixture(NoisePixels(kWidth, kHeight, 3), kWidth, kHeight, 3, 95, TJSAMP_444),
         kWidth, kHeight},
        {"truncated", truncated, kWidth, kHeight},
        {"not a JPEG", Bytes(200, 0x42), kWidth, kHeight},
    };
    // Roomy enough for the largest size asked for, 66 x 48: luma needs 66 * 48 = 3168 of 7168
    // bytes, and each chroma plane 33 * 24 = 792 of 3072.
    Bytes y(kWidth * kHeight + 4096), cb(kWidth * kHeight), cr(kWidth * kHeight);
    std::uint8_t* const planes[3] = {y.data(), cb.data(), cr.data()};
    // Wide enough for the case that asks for two more columns, so its refusal can't be blamed on a
    // short row.
    const int strides[3] = {kWidth + 2, kWidth / 2 + 1, kWidth / 2 + 1};
    for (const auto& c : cases) {
        EXPECT_FALSE(CJpeg::DecodeYuv420(c.jpeg.data(), c.jpeg.size(), c.width, c.height, planes, strides))
            << c.name;
    }
    // The same planes and strides work for a matching picture, which shows that the refusals above
    // came from the pictures or the sizes asked for.
    EXPECT_TRUE(CJpeg::DecodeYuv420(colour.data(), colour.size(), kWidth, kHeight, planes, strides));
}

// Encodes a solid colour, reads the header with TurboJPEG for the subsampling, which CJpeg::Decode
// does not report, and decodes the result to see which byte was taken as which colour.
TEST(JpegEncode, ColourOrderChannelsAndSubsampling) {
    constexpr int kWidth = 48;
    constexpr int kHeight = 32;
    const struct {
        const char* name;
        int channels;
        int bgr;
        Pixel source;   // bytes of every pixel, in memory order
        // With the flag at 0 the bytes 200, 100, 30 are read as red, green, blue, so decoding
        // gives them back in the opposite order.
        Pixel decoded;  // blue, green, red after decoding
        int subsampling;
    } cases[] = {
        {"bytes taken as blue-green-red", 3, 1, {200, 100, 30}, {200, 100, 30}, TJSAMP_420},
        {"any non-zero flag is blue-green-red", 3, 7, {200, 100, 30}, {200, 100, 30}, TJSAMP_420},
        {"bytes taken as red-green-blue", 3, 0, {200, 100, 30}, {30, 100, 200}, TJSAMP_420},
        {"grey", 1, 1, {77}, {77}, TJSAMP_GRAY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            for (int ch = 0; ch < c.channels; ++ch) pixels.push_back(static_cast<std::uint8_t>(c.source[ch]));
        }
        const std::size_t capacity = pixels.size();
        // Encode receives no output size. The room offered is width x height x channels, here 48 *
        // 32 * 3 = 4608 bytes in colour, and the guard catches any write beyond that.
        GuardedBuffer out(capacity);
        int length = -1;
        ASSERT_TRUE(CJpeg::Encode(pixels.data(), kWidth, kHeight, c.channels, 75, out.data(), c.bgr, length));
        ASSERT_GT(length, 0);
        ASSERT_LE(static_cast<std::size_t>(length), capacity);
        EXPECT_TRUE(out.GuardIntact());
        // Only the first `length` bytes are the JPEG; the rest of the buffer still holds
        // sentinels.
        const Bytes jpeg(out.bytes.begin(), out.bytes.begin() + length);

        std::unique_ptr<void, HandleDeleter> handle(tjInitDecompress());
        int width = 0, height = 0, subsampling = -1, colourspace = -1;
        ASSERT_EQ(tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                                      &colourspace),
                  0);
        EXPECT_EQ(subsampling, c.subsampling);

        GuardedBuffer picture(capacity);
        const Decoded d = DecodeInto(jpeg, picture);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, kWidth);
        EXPECT_EQ(d.height, kHeight);
        ASSERT_EQ(d.channels, c.channels);
        // For colour, (16 * 48 + 24) * 3 = 2376 is the offset of the middle pixel. One sample is
        // enough for a solid picture.
        const std::uint8_t* centre = &picture.bytes[(kHeight / 2 * kWidth + kWidth / 2) * c.channels];
        for (int ch = 0; ch < c.channels; ++ch) EXPECT_NEAR(centre[ch], c.decoded[ch], 6) << "channel " << ch;
    }
}

TEST(JpegEncode, FailsRatherThanOverrunSmallOutput) {
    // Headers and tables alone exceed width x height x channels for a picture this small.
    const struct {
        const char* name;
        int size;
        int channels;
    } cases[] = {{"colour 8x8", 8, 3}, {"grey 16x16", 16, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Noise at quality 100 hardly compresses, and the room is just 192 bytes for the colour
        // case and 256 for the grey one.
        const Bytes pixels = NoisePixels(c.size, c.size, c.channels);
        GuardedBuffer out(pixels.size());
        int length = -1;
        EXPECT_FALSE(CJpeg::Encode(pixels.data(), c.size, c.size, c.channels, 100, out.data(), 1, length));
        // On failure the length is left as it was, so it gives a caller no usable size.
        EXPECT_EQ(length, -1);
        EXPECT_TRUE(out.GuardIntact());
    }
}

// Mixes decoding and encoding on several threads at once, each thread repeating its own picture,
// to show that neither operation disturbs the other's results.
TEST(Jpeg, ConcurrentCallsMatchSerialResults) {
    constexpr int kWidth = 96;
    constexpr int kHeight = 64;
    constexpr int kThreads = 6;
    std::vector<Bytes> jpegs;
    std::vector<Bytes> expected;
    for (int i = 0; i < kThreads; ++i) {
        jpegs.push_back(EncodeFixture(NoisePixels(kWidth, kHeight, 3, static_cast<std::uint32_t>(i + 1)),
                                      kWidth, kHeight, 3, 75));
        GuardedBuffer dest(static_cast<std::size_t>(kWidth) * kHeight * 3);
        ASSERT_TRUE(DecodeInto(jpegs.back(), dest).ok);
        // Copies the picture without its guard, since the threads decode into vectors of exactly
        // the picture's size and compare whole vectors.
        expected.emplace_back(dest.bytes.begin(), dest.bytes.begin() + static_cast<long>(dest.capacity));
    }
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Both buffers belong to one thread and are reused in each round.
            Bytes picture(expected[t].size());
            Bytes out(picture.size());
            for (int round = 0; round < 40; ++round) {
                int width = 0, height = 0, channels = 0, length = 0;
                const bool decoded = CJpeg::Decode(jpegs[t].data(), jpegs[t].size(), picture.data(),
                                                   picture.size(), 0, width, height, channels);
                // Encodes the picture just decoded, into room for width x height x channels bytes.
                // The encoded bytes are not compared, only whether the call succeeds.
                const bool encoded =
                    CJpeg::Encode(picture.data(), kWidth, kHeight, 3, 75, out.data(), 1, length);
                if (!decoded || picture != expected[t] || !encoded) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace tovira
