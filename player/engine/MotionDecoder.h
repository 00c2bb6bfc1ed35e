#pragma once
// The motion search's picture side: where the searched area lies at the decoding scale, and the
// decoder that produces only the area's luma at that scale.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/JpegErrors.h"
#include "engine/MotionSearch.h"

namespace tovira::motion {

// Pictures beyond this are broken headers here; the recorder writes at most 720 x 576.
constexpr int kMaxSide = 8192;

// The area in full-size pixels, clipped, with its decoded counterpart.
struct Geometry {
    int pictureWidth = 0, pictureHeight = 0;
    int num = 1, denom = 1;              // scale num / denom
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // decoded pixels of the area, [x0, x1) x [y0, y1)
    int block = 1;                       // block side in decoded pixels
    int objectBlocks = 1;                // blocks a small object covers whole
    bool operator==(const Geometry&) const = default;
    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
};

// The request's area on a picture of `width` x `height` at the smallest of the codec's scales
// that still shows an object a twentieth of the area wide.
Geometry GeometryFor(const MotionRequest& request, int width, int height);

// One worker's libjpeg decoder, kept from frame to frame.
class LumaDecoder {
  public:
    LumaDecoder();
    LumaDecoder(const LumaDecoder&) = delete;
    LumaDecoder& operator=(const LumaDecoder&) = delete;
    ~LumaDecoder();

    // The area's luma of one frame into `plane` (Width() x Height() of `geometry`, which follows
    // the picture's size); false for a damaged frame.
    bool Decode(const std::uint8_t* jpeg, std::size_t length, const MotionRequest& request,
                Geometry& geometry, std::vector<std::uint8_t>& plane);

    // The MCU columns whose coefficients are kept while the area's rows are decoded; the rest
    // are only parsed, as libjpeg parses the rows it skips.
    struct ColumnFilter {
        boolean (*decode)(j_decompress_ptr, JBLOCKROW*) = nullptr;
        JDIMENSION first = 0, last = 0, perRow = 1, at = 0;
    };

  private:
    bool DecodeRows(const Geometry& geometry, std::vector<std::uint8_t>& plane);
    void KeepColumns(JDIMENSION from, JDIMENSION wide);

    jpeg_decompress_struct info_{};
    JpegErrors errors_{};
    std::vector<JSAMPLE> row_;
    ColumnFilter filter_;
};

}  // namespace tovira::motion
