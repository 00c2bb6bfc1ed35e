#pragma once
// The renderer of one camera: converts a decoded picture onto a 720 x 576 (or 720 x 288) 32-bit
// canvas, writes the overlay (caption, time, mark), and stretches the result into its tile
// rectangles of the video surface.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <array>
#include <atomic>
#include <cstdint>

#include "Prompts.h"

namespace tovira {

class VideoSurface;

// left, top, right, bottom in surface pixels, right and bottom exclusive; left < 0 is unset.
struct CellRect {
    std::int32_t left = -1, top = -1, right = -1, bottom = -1;
    bool IsSet() const { return left >= 0; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const CellRect&) const = default;
};

// The fields of a picture's 40-byte bitmap information header that matter to drawing.
struct PictureFormat {
    std::int32_t width = 720;
    std::int32_t height = 576;
    std::int16_t bitCount = 24;  // 24 colour, 8 grey, 16 YUV 4:2:2
};

// The caption and frame number stamped on a picture.
struct OverlayInfo {
    std::array<char, 256> text {};  // UTF-8, NUL-terminated
    std::int32_t frame = 0;         // 40 ms ticks since midnight
};

class CVideoDraw {
public:
    static constexpr int kWidth = 720;
    static constexpr int kFullHeight = 576;
    static constexpr int kHalfHeight = 288;
    static constexpr int kMaxTargets = 50;

    // Without a surface the renderer has nothing to draw on: it says "Not Direct Create"
    // through `prompts` (when given) and every draw returns at once.
    CVideoDraw(VideoSurface* surface, int x, int y, int width, int height, Prompts* prompts = nullptr);
    CVideoDraw(const CVideoDraw&) = delete;
    CVideoDraw& operator=(const CVideoDraw&) = delete;

    bool HasSurfaces() const { return surface_ != nullptr; }

    // 24-bit blue-green-red rows of 720 pixels. `target` null: every set rectangle of the list.
    void DrawColor(const std::uint8_t* pixels, const PictureFormat& format, const CellRect* target,
                   const OverlayInfo* overlay);
    // 8-bit grey (yuv == 0) or packed YUV 4:2:2 (yuv == 1) rows of 720 pixels.
    void DrawMono(const std::uint8_t* pixels, const PictureFormat& format, const CellRect* target,
                  const OverlayInfo* overlay, int yuv);

    // Mark corners and mouse position in the 720 x 288 picture space; (-1, -1) is unset.
    void SetMark(QPoint first, QPoint second, QPoint mouse);
    void SetMarkingMode(bool on);
    // At most 50 rectangles are kept; the rest of the list is unset.
    void SetTargets(const CellRect* rects, int count);
    void SetArea(int x, int y, int width, int height);

    // The picture surface last drawn (with its overlay), for tests.
    QImage LastPicture() const;

private:
    template <typename Convert>
    void Draw(const PictureFormat& format, const CellRect* target, const OverlayInfo* overlay, bool colour,
              Convert convert);

    VideoSurface* surface_;
    Prompts* prompts_;
    QPoint first_ {-1, -1}, second_ {-1, -1}, mouse_ {-1, -1};
    std::array<CellRect, kMaxTargets> targets_ {};
    int targetCount_ = 0;
    int x_, y_, width_, height_;
    QImage canvas_;      // 720 x 576, reused for every frame
    QImage fullPicture_; // 720 x 576
    QImage halfPicture_; // 720 x 288
    QImage* lastPicture_ = nullptr;
    QFont font_;
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::atomic<bool> marking_ {false};
};

}  // namespace tovira
