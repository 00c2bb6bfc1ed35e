// CStorage: one camera's frame from its video file to its picture: reading the record, decoding
// it at the reduction its tiles allow, and the caption.

#include <algorithm>
#include <cstring>

#include "display/Jpeg.h"
#include "engine/Storage.h"

namespace tovira {

bool CStorage::ReadFrame(const CameraView& view, std::int32_t position, std::int32_t& frameRead) {
    CameraBuffers& cam = view.Buffers();
    const std::string tag = "#" + std::to_string(view.Camera()) + "#. ";
    frameRead = 0;
    // A remote seek has no answer: a failed one shows in the read that follows.
    if (cam.file.Seek(position, 0) < 0 && !cam.file.IsRemote()) {
        if (cam.file.IsOpen()) log_.Write("Bad Seek", CLog::kError);
        log_.Write("Seek Error", CLog::kError);
        return false;
    }
    // Frame number and length in one read: one request fewer per frame on the network.
    std::array<std::uint8_t, archive::kFrameHeaderSize> header{};
    const std::int64_t n = cam.file.Read(header.data(), header.size());
    if (n < 4) {
        log_.Write(tag + "Ошибка позиции в файле 0", CLog::kError);
        return false;
    }
    frameRead = archive::GetInt32(header.data());
    const std::uint32_t length = n == static_cast<std::int64_t>(header.size())
                                     ? static_cast<std::uint32_t>(archive::GetInt32(header.data() + 4))
                                     : 0;
    // Other lengths are skipped without a word; the buffer holds every showable length.
    if (!archive::IsShowableLength(length)) return true;
    static_assert(kFrameBufferBytes >= archive::kMaxFrameLength - 1);
    if (cam.file.Read(cam.frame.get(), length) != static_cast<std::int64_t>(length)) {
        log_.Write(tag + "Ошибка чтения кадра " + std::to_string(frameRead), CLog::kError);
        return false;
    }
    cam.decoded = 0;
    cam.pictureFromFrame = false;
    playback_.newFrame = true;
    cam.frameLength = static_cast<std::int32_t>(length);
    return true;
}
void CStorage::WidenRows(std::uint8_t* picture, int width, int height, int channels) {
    const auto from = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const auto to = static_cast<std::size_t>(CVideoDraw::kWidth) * static_cast<std::size_t>(channels);
    // Bottom row first: each row moves to a place at or after its own, past every row not yet moved.
    for (int y = height - 1; y >= 0; --y) {
        const auto row = static_cast<std::size_t>(y);
        std::memmove(picture + row * to, picture + row * from, from);
        std::memset(picture + row * to + from, 0, to - from);
    }
}
int CStorage::ReductionForTile(int pictureWidth, int pictureHeight, int tileWidth, int tileHeight) {
    if (tileWidth <= 0 || tileHeight <= 0) return 1;
    int reduction = 1;
    for (const int r : {2, 4}) {
        if (tileWidth * r <= pictureWidth && tileHeight * r <= pictureHeight) reduction = r;
    }
    return reduction;
}
int CStorage::PictureReduction(const CameraView& view, int width, int height) const {
    const CVideoDraw* renderer = view.Renderer();
    if (!reducedDecode_ || cells_.FullScreen() || !renderer || renderer->HasMarkedArea()) return 1;
    const QSize tile = cells_.LargestTile(view.Camera());
    return ReductionForTile(width, height, tile.width(), tile.height());
}
bool CStorage::DecodeReduced(const CameraView& view, std::size_t length, int reduction, int width, int height,
                             int channels) {
    CameraBuffers& cam = view.Buffers();
    const int rowPixels = CVideoDraw::kWidth / reduction;
    if (!CJpeg::DecodeScaled(cam.frame.get(), length, reduction, cam.picture.get(), kPictureBytes,
                             rowPixels * 4, width, height)) {
        return false;
    }
    // A narrower picture is shown left-aligned on black, as at full size.
    auto* pixels = reinterpret_cast<std::uint32_t*>(cam.picture.get());
    for (int y = 0; y < height && width < rowPixels; ++y) {
        std::fill(pixels + y * rowPixels + width, pixels + (y + 1) * rowPixels, 0xFF000000u);
    }
    cam.format = PictureFormat{rowPixels, height, static_cast<std::int16_t>(8 * channels),
                               static_cast<std::int16_t>(reduction)};
    cam.pictureFromFrame = true;
    return true;
}

bool CStorage::DecodeFrame(const CameraView& view) {
    CameraBuffers& cam = view.Buffers();
    const auto length = static_cast<std::size_t>(cam.frameLength.load());
    int width = 0, height = 0, channels = 0;
    cam.pictureFromFrame = false;
    // Only the two heights the renderer shows whole are reduced: it shows 288 rows of any other.
    if (CJpeg::Header(cam.frame.get(), length, width, height, channels) && channels != 4 &&
        width <= CVideoDraw::kWidth &&
        (height == CVideoDraw::kFullHeight || height == CVideoDraw::kHalfHeight)) {
        const int reduction = PictureReduction(view, width, height);
        if (reduction > 1) return DecodeReduced(view, length, reduction, width, height, channels);
    }
    const bool decoded =
        CJpeg::Decode(cam.frame.get(), length, cam.picture.get(), kPictureBytes, 0, width, height, channels);
    // A picture that did not decode whole is not drawn: its buffer may hold a part of it.
    if (!decoded) return false;
    // The renderer reads rows of 720 pixels: a wider or taller picture cannot be shown, and a
    // narrower one is widened in place, its rows left-aligned on black.
    if (width > CVideoDraw::kWidth || height > CVideoDraw::kFullHeight) return false;
    if (width < CVideoDraw::kWidth) WidenRows(cam.picture.get(), width, height, channels);
    cam.format = PictureFormat{CVideoDraw::kWidth, height, static_cast<std::int16_t>(8 * channels), 1};
    cam.pictureFromFrame = true;
    return true;
}
void CStorage::SetOverlay(const CameraView& view, std::int32_t frame) {
    OverlayInfo& overlay = view.Overlay();
    const std::string name = CameraName(view.Camera());
    const std::size_t length = Utf8Prefix(name, overlay.text.size() - 1);
    overlay.text.fill(0);
    std::memcpy(overlay.text.data(), name.data(), length);
    overlay.frame = frame;
}

}  // namespace tovira
