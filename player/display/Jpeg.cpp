#include "display/Jpeg.h"

#include <turbojpeg.h>

#include <climits>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "display/JpegErrors.h"

namespace tovira {

namespace {

// The JPEG format cannot describe a larger side; anything above it is a broken header.
constexpr int kMaxSide = 65535;

struct HandleDeleter {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

// A handle per call keeps calls independent: creating and destroying one costs ~0.2 us against
// ~1.1 ms for decoding a 720x576 frame, so caching handles per thread would buy nothing.
Handle NewDecompressor() {
    return Handle(tjInitDecompress());
}
Handle NewCompressor() {
    return Handle(tjInitCompress());
}

int ChannelsOf(int colourspace) {
    if (colourspace == TJCS_GRAY) return 1;
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) return 4;
    return 3;
}

// With TJFLAG_NOREALLOC TurboJPEG ignores the size given for the output buffer and assumes
// tjBufSize() bytes, more than the width x height x channels a caller provides. The codec writes
// into this worst-case buffer instead, and only a JPEG that fits the caller's capacity is copied
// out. Kept per thread so that repeated snapshots do not allocate a megabyte each.
unsigned char* EncodeScratch(std::size_t bytes) {
    thread_local std::vector<unsigned char> scratch;
    try {
        if (scratch.size() < bytes) scratch.resize(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return scratch.data();
}

// TurboJPEG stops at the first warning without saying which: this decodes again with libjpeg,
// which names each one, and fails only on a warning that says the data is cut off or corrupt.
// Holds no object with a destructor, which the jump back would skip.
struct Output {
    J_COLOR_SPACE colourSpace;
    int components;
    int scale;  // each side divided by it
    int pitch;  // bytes a row
    bool bottomUp;
};

bool DecodeToleratingWarnings(const std::uint8_t* jpeg, std::size_t length, std::uint8_t* dest, int width,
                              int height, const Output& out) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    errors.Tolerate(info);
    if (setjmp(errors.exit) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg, static_cast<unsigned long>(length));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = out.colourSpace;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(out.scale);
    jpeg_start_decompress(&info);
    if (static_cast<int>(info.output_width) != width || static_cast<int>(info.output_height) != height ||
        info.output_components != out.components) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const auto pitch = static_cast<std::size_t>(out.pitch);
    while (info.output_scanline < info.output_height) {
        const int row = static_cast<int>(info.output_scanline);
        JSAMPROW into = dest + pitch * static_cast<std::size_t>(out.bottomUp ? height - 1 - row : row);
        jpeg_read_scanlines(&info, &into, 1);
    }
    // Reads on to the end marker: data cut off after the last row is refused as well.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool CJpeg::Decode(const std::uint8_t* jpeg, std::size_t length, std::uint8_t* dest, std::size_t destCapacity,
                   std::uint8_t bottomUp, int& width, int& height, int& channels) {
    if (jpeg == nullptr || length == 0 || length > ULONG_MAX || dest == nullptr) return false;
    const Handle handle = NewDecompressor();
    if (!handle) return false;

    int headerWidth = 0;
    int headerHeight = 0;
    int subsampling = 0;
    int colourspace = 0;
    // A warning, such as bytes before a marker, comes after the header's values have been read.
    if (tjDecompressHeader3(handle.get(), jpeg, static_cast<unsigned long>(length), &headerWidth,
                            &headerHeight, &subsampling, &colourspace) != 0 &&
        tjGetErrorCode(handle.get()) != TJERR_WARNING) {
        return false;
    }
    // A stream of tables only (or a lone start marker) passes the header read with a 0 x 0 size.
    if (headerWidth <= 0 || headerHeight <= 0 || headerWidth > kMaxSide || headerHeight > kMaxSide) {
        return false;
    }
    const int headerChannels = ChannelsOf(colourspace);
    width = headerWidth;
    height = headerHeight;
    channels = headerChannels;

    // Only blue-green-red and grey pictures exist downstream; four-channel JPEGs are refused.
    if (headerChannels == 4) return false;
    const std::size_t rowBytes =
        static_cast<std::size_t>(headerWidth) * static_cast<std::size_t>(headerChannels);
    if (rowBytes * static_cast<std::size_t>(headerHeight) > destCapacity) return false;

    // Stop at the first warning: libjpeg reports truncated or corrupt data as a warning and fills
    // the rest with grey, which must not pass for a decoded frame. Other warnings leave the
    // picture whole; the rare frame that has one is decoded again by a path that tells them apart.
    const int flags = TJFLAG_STOPONWARNING | (bottomUp == 1 ? TJFLAG_BOTTOMUP : 0);
    if (tjDecompress2(handle.get(), jpeg, static_cast<unsigned long>(length), dest, headerWidth,
                      static_cast<int>(rowBytes), headerHeight, headerChannels == 1 ? TJPF_GRAY : TJPF_BGR,
                      flags) == 0) {
        return true;
    }
    if (tjGetErrorCode(handle.get()) != TJERR_WARNING) return false;
    const Output out{headerChannels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR, headerChannels, 1,
                     static_cast<int>(rowBytes), bottomUp == 1};
    return DecodeToleratingWarnings(jpeg, length, dest, headerWidth, headerHeight, out);
}

bool CJpeg::Header(const std::uint8_t* jpeg, std::size_t length, int& width, int& height, int& channels) {
    if (jpeg == nullptr || length == 0 || length > ULONG_MAX) return false;
    const Handle handle = NewDecompressor();
    if (!handle) return false;
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg, static_cast<unsigned long>(length), &w, &h, &subsampling,
                            &colourspace) != 0 &&
        tjGetErrorCode(handle.get()) != TJERR_WARNING) {
        return false;
    }
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
    width = w;
    height = h;
    channels = ChannelsOf(colourspace);
    return true;
}

bool CJpeg::DecodeScaled(const std::uint8_t* jpeg, std::size_t length, int scale, std::uint8_t* dest,
                         std::size_t destCapacity, int pitch, int& width, int& height) {
    if (dest == nullptr || (scale != 1 && scale != 2 && scale != 4 && scale != 8)) return false;
    int fullWidth = 0, fullHeight = 0, channels = 0;
    if (!Header(jpeg, length, fullWidth, fullHeight, channels) || channels == 4) return false;
    const tjscalingfactor factor{1, scale};
    const int w = TJSCALED(fullWidth, factor), h = TJSCALED(fullHeight, factor);
    if (pitch < w * 4 || static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h) > destCapacity) {
        return false;
    }
    const Handle handle = NewDecompressor();
    if (!handle) return false;
    width = w;
    height = h;
    // The alpha byte is what the screen image expects of every pixel: the codec writes 0xFF there.
    if (tjDecompress2(handle.get(), jpeg, static_cast<unsigned long>(length), dest, w, pitch, h, TJPF_BGRA,
                      TJFLAG_STOPONWARNING) == 0) {
        return true;
    }
    if (tjGetErrorCode(handle.get()) != TJERR_WARNING) return false;
    return DecodeToleratingWarnings(jpeg, length, dest, w, h, Output{JCS_EXT_BGRA, 4, scale, pitch, false});
}

bool CJpeg::DecodeYuv420(const std::uint8_t* jpeg, std::size_t length, int width, int height,
                         std::uint8_t* const planes[3], const int strides[3]) {
    if (jpeg == nullptr || length == 0 || length > ULONG_MAX || planes == nullptr || strides == nullptr)
        return false;
    // The codec pads an odd side of the luma plane to even: such pictures take the other path.
    if (width % 2 != 0 || height % 2 != 0) return false;
    const Handle handle = NewDecompressor();
    if (!handle) return false;
    int headerWidth = 0, headerHeight = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg, static_cast<unsigned long>(length), &headerWidth,
                            &headerHeight, &subsampling, &colourspace) != 0) {
        return false;
    }
    if (headerWidth != width || headerHeight != height || subsampling != TJSAMP_420 ||
        colourspace != TJCS_YCbCr) {
        return false;
    }
    unsigned char* dest[3] = {planes[0], planes[1], planes[2]};
    int rowBytes[3] = {strides[0], strides[1], strides[2]};
    return tjDecompressToYUVPlanes(handle.get(), jpeg, static_cast<unsigned long>(length), dest, width,
                                   rowBytes, height, TJFLAG_STOPONWARNING) == 0;
}

bool CJpeg::Yuv420Size(const std::uint8_t* jpeg, std::size_t length, int& width, int& height) {
    if (jpeg == nullptr || length == 0 || length > ULONG_MAX) return false;
    const Handle handle = NewDecompressor();
    if (!handle) return false;
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg, static_cast<unsigned long>(length), &w, &h, &subsampling,
                            &colourspace) != 0 ||
        w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || w % 2 != 0 || h % 2 != 0 ||
        subsampling != TJSAMP_420 || colourspace != TJCS_YCbCr) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

bool CJpeg::Encode(const std::uint8_t* pixels, int width, int height, int channels, int quality,
                   std::uint8_t* out, int bgr, int& jpegLength) {
    if (pixels == nullptr || out == nullptr || (channels != 1 && channels != 3)) return false;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || quality < 0 || quality > 100) {
        return false;
    }
    const Handle handle = NewCompressor();
    if (!handle) return false;

    const int subsampling = channels == 1 ? TJSAMP_GRAY : TJSAMP_420;
    const int pixelFormat = channels == 1 ? TJPF_GRAY : (bgr != 0 ? TJPF_BGR : TJPF_RGB);
    const unsigned long worstCase = tjBufSize(width, height, subsampling);
    if (worstCase == static_cast<unsigned long>(-1)) return false;
    unsigned char* const scratch = EncodeScratch(worstCase);
    if (scratch == nullptr) return false;

    unsigned char* jpeg = scratch;
    unsigned long jpegSize = worstCase;
    if (tjCompress2(handle.get(), pixels, width, width * channels, height, pixelFormat, &jpeg, &jpegSize,
                    subsampling, quality, TJFLAG_NOREALLOC) != 0) {
        return false;
    }
    const std::size_t capacity = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                 static_cast<std::size_t>(channels);
    if (jpeg != scratch || jpegSize > capacity || jpegSize > INT_MAX) return false;
    std::memcpy(out, jpeg, jpegSize);
    jpegLength = static_cast<int>(jpegSize);
    return true;
}

}  // namespace tovira
