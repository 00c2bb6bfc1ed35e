#pragma once
// JPEG decode and encode of single archive frames, over libjpeg-turbo.

#include <cstddef>
#include <cstdint>

namespace tovira {

// Keeps no state between calls; both functions may be called from any thread at once.
class CJpeg {
  public:
    // The largest picture the system keeps buffers for: 720 x 576, 3 channels.
    static constexpr std::size_t kMaxPictureBytes = 720 * 576 * 3;

    // Decodes `length` bytes of JPEG into `dest` (capacity `destCapacity` bytes), rows packed
    // without padding, blue-green-red for colour, one byte for grey. `bottomUp` == 1 stores the
    // bottom row first; any other value the top row first. width, height and channels are set
    // as soon as the header has been read, even when the picture itself then fails; bytes that are
    // not a JPEG leave them untouched. A picture that does not fit `destCapacity` is refused before
    // anything is written. True when the whole picture was decoded, also when the codec warned only
    // about bytes outside the picture's data (such as extraneous bytes before a marker); truncated
    // or corrupt data, which the codec would otherwise paper over, is a failure.
    static bool Decode(const std::uint8_t* jpeg, std::size_t length, std::uint8_t* dest,
                       std::size_t destCapacity, std::uint8_t bottomUp, int& width, int& height,
                       int& channels);

    // The picture's size and channels (1 grey, 3 colour, 4 CMYK) from its header alone.
    static bool Header(const std::uint8_t* jpeg, std::size_t length, int& width, int& height, int& channels);

    // Decodes at 1/`scale` of each side (1, 2, 4 or 8; a partial block rounds up) into 32-bit pixels in
    // the byte order of a 32-bit screen image (blue, green, red, 0xFF), `pitch` bytes a row, top row
    // first; the size decoded is set in `width` and `height`. Grey pictures come out grey. The codec
    // scales in its transform, so a reduced picture costs a fraction of the full one. Refuses
    // what Decode refuses, and a picture whose rows do not fit `pitch` or `destCapacity`.
    static bool DecodeScaled(const std::uint8_t* jpeg, std::size_t length, int scale, std::uint8_t* dest,
                             std::size_t destCapacity, int pitch, int& width, int& height);

    // Decodes a colour JPEG of exactly `width` x `height` (both even) whose chroma is subsampled
    // 4:2:0 straight into three planes, top row first: Y at full size, Cb and Cr at half size, each
    // `strides` bytes a row, in the full range JPEG stores them. Skips the codec's chroma
    // upsampling and colour conversion. False for a JPEG of another size or kind, and for any
    // warning of the codec; both are left for Decode, which refuses truncated or corrupt data.
    static bool DecodeYuv420(const std::uint8_t* jpeg, std::size_t length, int width, int height,
                             std::uint8_t* const planes[3], const int strides[3]);
    // True for a colour JPEG with 4:2:0 chroma and even sides, which DecodeYuv420 takes; its size.
    static bool Yuv420Size(const std::uint8_t* jpeg, std::size_t length, int& width, int& height);

    // Encodes a top-down picture of `channels` (3 or 1) bytes per pixel at `quality` (0-100)
    // into `out`, which must hold width x height x channels bytes (the capacity declared to the
    // codec). For 3 channels, `bgr` != 0 means blue-green-red bytes, 0 red-green-blue.
    // True when written; `jpegLength` then holds the number of bytes written. A JPEG larger than
    // that capacity fails, and `out` and `jpegLength` are then left untouched.
    static bool Encode(const std::uint8_t* pixels, int width, int height, int channels, int quality,
                       std::uint8_t* out, int bgr, int& jpegLength);
};

}  // namespace tovira
