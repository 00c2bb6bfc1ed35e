// Reduced-scale luma of the searched area straight through libjpeg: the codec's scaling, only the
// area's columns through the inverse transform, and nothing below the area decoded at all.

#include "engine/MotionDecoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace tovira::motion {
namespace {

// An object a twentieth of the area wide must still cover this many decoded pixels.
constexpr double kObjectShare = 1.0 / 20;
constexpr double kMinObjectPixels = 4;
constexpr long kMaxDecoderMemory = 64L << 20;

// Kept inside whole 8 x 8 blocks of the picture where the area is large enough: a block across
// its edge would carry motion just outside into it.
void Inward(int& from, int& to) {
    const int a = (from + 7) / 8 * 8, b = to / 8 * 8;
    if (b - a >= 16) from = a, to = b;
}

// The smallest of the codec's factors that still shows an object `object` pixels wide; full
// size when none does.
void ChooseScale(double object, Geometry& g) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    double best = 1;
    for (int i = 0; i < count; ++i) {
        const double f = static_cast<double>(factors[i].num) / factors[i].denom;
        if (f < best && object * f >= kMinObjectPixels) {
            best = f;
            g.num = factors[i].num;
            g.denom = factors[i].denom;
        }
    }
}

// libjpeg's entropy decoder as its internal header declares it (unchanged since the 6b
// interface this library keeps): the MCU decoding is one pointer of it.
struct EntropyDecoder {
    void (*startPass)(j_decompress_ptr);
    boolean (*decodeMcu)(j_decompress_ptr, JBLOCKROW*);
    boolean insufficientData;
};

// libjpeg decodes every MCU of a row it outputs into coefficient blocks, also those beside the
// cropped columns, which it then never transforms; without blocks (as for the rows it skips)
// the decoder only parses them, which is most of the work of a row outside the area.
boolean DecodeKeptColumns(j_decompress_ptr info, JBLOCKROW* blocks) {
    auto& filter = *static_cast<LumaDecoder::ColumnFilter*>(info->client_data);
    const JDIMENSION column = filter.at;
    if (++filter.at == filter.perRow) filter.at = 0;
    return filter.decode(info, column >= filter.first && column <= filter.last ? blocks : nullptr);
}

}  // namespace

Geometry GeometryFor(const MotionRequest& r, int width, int height) {
    Geometry g;
    g.pictureWidth = width;
    g.pictureHeight = height;
    int ax0 = std::clamp(r.x, 0, width), ay0 = std::clamp(r.y, 0, height);
    int ax1 = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{r.x} + r.width, 0, width));
    int ay1 = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{r.y} + r.height, 0, height));
    Inward(ax0, ax1);
    Inward(ay0, ay1);
    const double object = std::max(1, ax1 - ax0) * kObjectShare;
    ChooseScale(object, g);
    const auto scaled = [&](int v, bool up) {
        const std::int64_t n = std::int64_t{v} * g.num;
        return static_cast<int>(up ? (n + g.denom - 1) / g.denom : n / g.denom);
    };
    g.x0 = scaled(ax0, true);
    g.y0 = scaled(ay0, true);
    g.x1 = std::max(g.x0, scaled(ax1, false));
    g.y1 = std::max(g.y0, scaled(ay1, false));
    const double objectScaled = object * g.num / g.denom;
    // Blocks half an object wide: wherever it stands, an object covers at least one whole.
    g.block = std::max(1, static_cast<int>(objectScaled / 2));
    const int across = std::max(1, static_cast<int>((objectScaled + 1) / g.block) - 1);
    g.objectBlocks = across * across;
    return g;
}

LumaDecoder::LumaDecoder() {
    errors_.Tolerate(info_);
    jpeg_create_decompress(&info_);
    // A progressive picture keeps all its coefficients; one that claims a huge size is refused
    // (the codec then fails it) instead of taking memory from every worker.
    info_.mem->max_memory_to_use = kMaxDecoderMemory;
}

LumaDecoder::~LumaDecoder() {
    jpeg_destroy_decompress(&info_);
}

bool LumaDecoder::Decode(const std::uint8_t* jpeg, std::size_t length, const MotionRequest& request,
                         Geometry& geometry, std::vector<std::uint8_t>& plane) {
    // Everything the jump back may meet is kept outside this frame.
    if (setjmp(errors_.exit)) {
        jpeg_abort_decompress(&info_);
        return false;
    }
    jpeg_mem_src(&info_, jpeg, static_cast<unsigned long>(length));
    if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK) {
        jpeg_abort_decompress(&info_);
        return false;
    }
    const int width = static_cast<int>(info_.image_width), height = static_cast<int>(info_.image_height);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        jpeg_abort_decompress(&info_);
        return false;
    }
    if (geometry.pictureWidth != width || geometry.pictureHeight != height) {
        geometry = GeometryFor(request, width, height);
    }
    plane.resize(static_cast<std::size_t>(geometry.Width()) * static_cast<std::size_t>(geometry.Height()));
    if (plane.empty()) {
        jpeg_abort_decompress(&info_);
        return true;  // the area lies outside this picture
    }
    const bool decoded = DecodeRows(geometry, plane);
    // The rows below the area are never decoded.
    jpeg_abort_decompress(&info_);
    return decoded;
}

// Output columns [from, from + wide) after the crop. Only a single scan holding every component
// decodes MCUs while rows are read, one row of MCUs after the other, none yet at this point.
void LumaDecoder::KeepColumns(JDIMENSION from, JDIMENSION wide) {
#if !defined(LIBJPEG_TURBO_VERSION_NUMBER) || LIBJPEG_TURBO_VERSION_NUMBER >= 4000000
    // The entropy decoder's layout is known only for the library versions this was tested with;
    // with another, every column is decoded, which costs time and changes nothing.
    (void)from, (void)wide;
    return;
#endif
    if (info_.progressive_mode || info_.comps_in_scan != info_.num_components || !info_.entropy) return;
    auto* entropy = reinterpret_cast<EntropyDecoder*>(info_.entropy);
    const int mcuWidth = (info_.comps_in_scan == 1 ? 1 : info_.max_h_samp_factor) * info_.min_DCT_scaled_size;
    if (mcuWidth < 1 || !entropy->decodeMcu || info_.MCUs_per_row < 1) return;
    const auto mcu = static_cast<JDIMENSION>(mcuWidth);
    // A column more on each side than the crop needs: a column wrongly left out would blank pixels.
    filter_.first = from / mcu > 0 ? from / mcu - 1 : 0;
    filter_.last = (from + wide - 1) / mcu + 1;
    filter_.perRow = info_.MCUs_per_row;
    filter_.at = 0;
    filter_.decode = entropy->decodeMcu;
    info_.client_data = &filter_;
    entropy->decodeMcu = DecodeKeptColumns;
}

// Called with the header read; a failure inside libjpeg jumps back to Decode.
bool LumaDecoder::DecodeRows(const Geometry& geometry, std::vector<std::uint8_t>& plane) {
    info_.out_color_space = JCS_GRAYSCALE;
    info_.scale_num = static_cast<unsigned>(geometry.num);
    info_.scale_denom = static_cast<unsigned>(geometry.denom);
    info_.dct_method = JDCT_ISLOW;
    info_.do_fancy_upsampling = FALSE;
    info_.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info_);
    if (static_cast<int>(info_.output_width) < geometry.x1 ||
        static_cast<int>(info_.output_height) < geometry.y1) {
        return false;
    }
    JDIMENSION from = static_cast<JDIMENSION>(geometry.x0);
    JDIMENSION wide = static_cast<JDIMENSION>(geometry.Width());
    jpeg_crop_scanline(&info_, &from, &wide);
    KeepColumns(from, wide);
    row_.resize(wide);
    const std::size_t skip = static_cast<std::size_t>(geometry.x0) - from;
    const auto width = static_cast<std::size_t>(geometry.Width());
    if (geometry.y0 > 0) jpeg_skip_scanlines(&info_, static_cast<JDIMENSION>(geometry.y0));
    for (int y = 0; y < geometry.Height(); ++y) {
        JSAMPROW rows[1] = {row_.data()};
        if (jpeg_read_scanlines(&info_, rows, 1) != 1) return false;
        std::memcpy(plane.data() + static_cast<std::size_t>(y) * width, row_.data() + skip, width);
    }
    return true;
}

}  // namespace tovira::motion
