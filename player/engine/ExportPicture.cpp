/*
 * Turns a recorded JPEG into a finished output picture in two steps. Decode chooses the route and
 * leaves its result in member state; Fill then scales if needed, converts and stamps the caption
 * and clock. Colour 4:2:0 frames stay in planes all the way, while other frames pass through the
 * work buffer and a blue-green-red surface. Fill depends on a preceding successful Decode with the
 * same output picture, because the pixels may already be in it. Column tables and the text mask
 * are kept between frames and rebuilt only when their inputs change.
 */
#include "engine/ExportPicture.h"

#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/Jpeg.h"

namespace tovira {

void PlaneStretch::Apply(const VideoWriter::Picture& from, VideoWriter::Picture& to) {
    // Only the widths are compared, because the tables hold columns alone; source rows are worked
    // out afresh below, so a change of height needs no rebuild.
    if (widthsFor_ != std::pair{from.width, to.width}) {
        for (int plane = 0; plane < 2; ++plane) {
            const int sourceWidth = Side(from.width, plane), outputWidth = Side(to.width, plane);
            auto& columns = columns_[static_cast<std::size_t>(plane)];
            columns.resize(static_cast<std::size_t>(outputWidth));
            for (int x = 0; x < outputWidth; ++x) {
                // Rounds down, so the index stays below the source width: 4 columns onto 6 gives
                // 0, 0, 1, 2, 2, 3. The product is 64-bit to keep it from overflowing.
                columns[static_cast<std::size_t>(x)] =
                    static_cast<int>(std::int64_t{x} * sourceWidth / outputWidth);
            }
        }
        widthsFor_ = {from.width, to.width};
    }
    for (int i = 0; i < 3; ++i) {
        // Both chroma planes have the same size and share the second table.
        const int plane = i == 0 ? 0 : 1;
        const auto& columns = columns_[static_cast<std::size_t>(plane)];
        const int sourceHeight = Side(from.height, plane), outputHeight = Side(to.height, plane);
        for (int y = 0; y < outputHeight; ++y) {
            const std::uint8_t* src =
                from.planes[i] +
                static_cast<std::ptrdiff_t>(std::int64_t{y} * sourceHeight / outputHeight) * from.strides[i];
            std::uint8_t* dst = to.planes[i] + static_cast<std::ptrdiff_t>(y) * to.strides[i];
            for (std::size_t x = 0; x < columns.size(); ++x) dst[x] = src[columns[x]];
        }
    }
}

ExportOverlay::ExportOverlay(int width, const QString& caption)
    : mask_(width, kRows, QImage::Format_Alpha8), caption_(caption) {
    font_.setFamily(QStringLiteral("Arial Cyr"));
    font_.setPixelSize(26);  // a character cell 30 pixels high
    font_.setWeight(QFont::Bold);
}

void ExportOverlay::Stamp(VideoWriter::Picture& picture, int secondOfDay) {
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", secondOfDay / 3600, secondOfDay / 60 % 60,
                  secondOfDay % 60);
    // clock_ starts empty, so the first call always draws the mask. Frames within the same second
    // reuse it.
    if (clock_ != clock) Draw(clock);
    // Clips to the smaller of mask and picture, so a picture lower than the text loses its last
    // rows and nothing is written outside it.
    const int rows = std::min(kRows, picture.height), width = std::min(mask_.width(), picture.width);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* coverage = mask_.constScanLine(y);
        std::uint8_t* luma = picture.planes[0] + static_cast<std::ptrdiff_t>(y) * picture.strides[0];
        for (int x = 0; x < width; ++x) {
            if (coverage[x]) luma[x] = Blend(luma[x], kLuma, coverage[x]);
        }
    }
    // Chroma blends with the mean coverage of the four pixels it stands for.
    for (int y = 0; y < (rows + 1) / 2; ++y) {
        const std::uint8_t* upper = mask_.constScanLine(2 * y);
        // With an odd number of rows the last one stands in for its missing partner, as the last
        // column does below.
        const std::uint8_t* lower = mask_.constScanLine(std::min(2 * y + 1, rows - 1));
        std::uint8_t* cb = picture.planes[1] + static_cast<std::ptrdiff_t>(y) * picture.strides[1];
        std::uint8_t* cr = picture.planes[2] + static_cast<std::ptrdiff_t>(y) * picture.strides[2];
        for (int x = 0; x < (width + 1) / 2; ++x) {
            const int right = std::min(2 * x + 1, width - 1);
            const int sum = upper[2 * x] + upper[right] + lower[2 * x] + lower[right];
            if (sum == 0) continue;
            // Adding 2 rounds the mean to nearest: coverages 255, 255, 0 and 0 sum to 510 and give
            // 128.
            const int coverage = (sum + 2) / 4;
            cb[x] = Blend(cb[x], kCb, coverage);
            cr[x] = Blend(cr[x], kCr, coverage);
        }
    }
}

std::uint8_t ExportOverlay::Blend(int under, int over, int alpha) {
    // The 127 carries the sign of the difference, so division rounds to nearest both ways. From 16
    // to 173 at alpha 128: (157 * 128 + 127) / 255 = 79, giving 95. Alpha 255 gives exactly the
    // overlay's value.
    return static_cast<std::uint8_t>(under + ((over - under) * alpha + (over > under ? 127 : -127)) / 255);
}

void ExportOverlay::Draw(const char* clock) {
    clock_ = clock;
    // Clears the previous time, which would otherwise show through the new digits.
    mask_.fill(0);
    QPainter painter(&mask_);
    painter.setFont(font_);
    // The mask keeps only alpha, so any opaque pen would do; the visible colour comes from the
    // constants used in Stamp.
    painter.setPen(Qt::white);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
    painter.drawText(QRect(10, 10, mask_.width(), 30), flags, caption_);
    painter.drawText(QRect(10, 40, mask_.width(), 30), flags, QString::fromLatin1(clock));
}

ExportPicture::ExportPicture(int width, int height, const std::string& caption, std::uint8_t* work)
    : workBuffer_(work),
      overlay_(width, QString::fromStdString(caption)),
      surface_(width, height, QImage::Format_BGR888) {}

bool ExportPicture::Decode(const std::uint8_t* jpeg, std::size_t length, VideoWriter::Picture& output) {
    constexpr std::size_t kWorkBytes = CJpeg::kMaxPictureBytes;
    int width = 0, height = 0, channels = 0;
    const bool planar =
        CJpeg::Yuv420Size(jpeg, length, width, height) &&
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2 <= kWorkBytes;
    // At the output size the decoder can write straight into the writer's picture, which saves a
    // copy and the scaling.
    outputSize_ = planar && width == output.width && height == output.height;
    if (planar && !outputSize_) {
        workPlanes_.width = width;
        workPlanes_.height = height;
        workPlanes_.strides[0] = width;
        workPlanes_.strides[1] = workPlanes_.strides[2] = width / 2;
        workPlanes_.planes[0] = workBuffer_;
        workPlanes_.planes[1] =
            workBuffer_ + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        workPlanes_.planes[2] = workPlanes_.planes[1] +
                                static_cast<std::size_t>(width / 2) * static_cast<std::size_t>(height / 2);
    }
    intoPlanes_ = false;
    if (planar) {
        VideoWriter::Picture& into = outputSize_ ? output : workPlanes_;
        intoPlanes_ = CJpeg::DecodeYuv420(jpeg, length, width, height, into.planes, into.strides);
    }
    bool decoded = false;
    // Also the fallback when the planar decoder refuses a frame that looked suitable, so
    // intoPlanes_, not planar, tells Fill which route was taken.
    if (!intoPlanes_) {
        decoded = CJpeg::Decode(jpeg, length, workBuffer_, kWorkBytes, 1, width, height, channels);
    }
    decodedWidth_ = width;
    decodedHeight_ = height;
    if (!intoPlanes_ && !(decoded && (channels == 1 || channels == 3))) return false;
    if (!intoPlanes_ && channels == 1) {
        // Grey becomes three equal bytes a pixel, from the end so that it fits in place.
        for (std::size_t i = static_cast<std::size_t>(width) * static_cast<std::size_t>(height); i-- > 0;) {
            workBuffer_[i * 3] = workBuffer_[i * 3 + 1] = workBuffer_[i * 3 + 2] = workBuffer_[i];
        }
    }
    return true;
}

void ExportPicture::Fill(VideoWriter& writer, VideoWriter::Picture& output, int secondOfDay) {
    if (intoPlanes_ && !outputSize_) planeStretch_.Apply(workPlanes_, output);
    if (intoPlanes_) {
        writer.FullRangeToVideo();
    } else {
        StretchBgr();
        // The line length is passed because QImage pads its rows to four bytes: a width of 5 takes
        // 16 bytes, not 15.
        writer.FromBgr(surface_.constBits(), static_cast<int>(surface_.bytesPerLine()));
    }
    // Stamped last, since the overlay's colours are already in video range and must not be
    // converted again.
    overlay_.Stamp(output, secondOfDay);
}

void ExportPicture::StretchBgr() {
    const int width = surface_.width(), height = surface_.height();
    // The surface width is fixed at construction, so the source width alone decides whether the
    // table still holds.
    if (columnsForWidth_ != decodedWidth_) {
        surfaceColumns_.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            surfaceColumns_[static_cast<std::size_t>(x)] =
                static_cast<std::size_t>(static_cast<std::int64_t>(x) * decodedWidth_ / width) * 3;
        }
        columnsForWidth_ = decodedWidth_;
    }
    const std::size_t row = static_cast<std::size_t>(decodedWidth_) * 3;
    for (int y = 0; y < height; ++y) {
        // Flips while scaling: with 288 rows onto 576, output row 0 reads source row 287 and row
        // 575 reads row 0.
        const int sourceRow =
            decodedHeight_ - 1 - static_cast<int>(static_cast<std::int64_t>(y) * decodedHeight_ / height);
        const std::uint8_t* src = workBuffer_ + static_cast<std::size_t>(sourceRow) * row;
        std::uint8_t* dst = surface_.scanLine(y);
        // At equal widths the table would map each column to itself, so the whole row is copied.
        if (decodedWidth_ == width) {
            std::memcpy(dst, src, row);
            continue;
        }
        for (const std::size_t at : surfaceColumns_) {
            dst[0] = src[at];
            dst[1] = src[at + 1];
            dst[2] = src[at + 2];
            dst += 3;
        }
    }
}

}  // namespace tovira
