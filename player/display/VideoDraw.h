#pragma once
// The renderer of one camera: converts a decoded picture onto a 720 x 576 (or 720 x 288) 32-bit
// canvas, writes the overlay (caption, time, mark), and stretches the result into its tile
// rectangles of the video surface.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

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
    // Above 1 the picture was decoded at 1/scale of each side, into 32-bit screen pixels, rows of
    // `width` (720 / scale) pixels; bitCount then tells only whether it was recorded in colour.
    std::int16_t scale = 1;
};

// The caption and frame number stamped on a picture.
struct OverlayInfo {
    std::array<char, 256> text{};  // UTF-8, NUL-terminated
    std::int32_t frame = 0;        // 40 ms ticks since midnight
    // UTF-8, NUL-terminated. When set, the picture no longer shows the playback position: it is
    // drawn dimmed, with this line under the time.
    std::array<char, 64> notice{};
};

class CVideoDraw {
  public:
    static constexpr int kWidth = 720;
    static constexpr int kFullHeight = 576;
    static constexpr int kHalfHeight = 288;
    static constexpr int kMaxTargets = 50;
    // The overlay font's height before the first draw sizes it, and whenever the target has no height.
    static constexpr int kDefaultFontHeight = 30;
    static constexpr QRgb kTextColour = 0xFFFB9606;              // RGB(251, 150, 6)
    static constexpr QRgb kBandColour = 0xFFFF6464;              // RGB(255, 100, 100)
    static constexpr int kShrink = 2;                            // pixels left free on every side of a tile
    static constexpr int kMarkedWidth = 40, kMarkedHeight = 30;  // bitmap 206 is stretched to this
    static constexpr QPoint kMarkedAt{670, 10};

    // Without a surface the renderer has nothing to draw on: it says "Not Direct Create"
    // through `prompts` (when given) and every draw returns at once.
    CVideoDraw(VideoSurface* surface, int x, int y, int width, int height, Prompts* prompts = nullptr);
    CVideoDraw(const CVideoDraw&) = delete;
    CVideoDraw& operator=(const CVideoDraw&) = delete;

    bool HasSurfaces() const { return surface_ != nullptr; }

    // 24-bit blue-green-red rows of 720 pixels. `target` null: every set rectangle of the list.
    // A format height of 576 reads 576 rows, any other height 288 rows.
    void DrawColor(const std::uint8_t* pixels, const PictureFormat& format, const CellRect* target,
                   const OverlayInfo* overlay);
    // 8-bit grey (yuv == 0) or packed YUV 4:2:2 (yuv == 1) rows of 720 pixels.
    void DrawMono(const std::uint8_t* pixels, const PictureFormat& format, const CellRect* target,
                  const OverlayInfo* overlay, int yuv);

    // 32-bit pixels decoded at 1/format.scale of the picture (PictureFormat), drawn as DrawColor or
    // DrawMono would draw the whole picture: the overlay keeps its place and size on the tile.
    void DrawScaled(const std::uint8_t* pixels, const PictureFormat& format, const CellRect* target,
                    const OverlayInfo* overlay);
    // Whether a marked area is set: its enlargement needs the picture at full size.
    bool HasMarkedArea() const;

    // Mark corners and mouse position in the 720 x 288 picture space; (-1, -1) is unset.
    void SetMark(QPoint first, QPoint second, QPoint mouse);
    void SetMarkingMode(bool on);
    // At most 50 rectangles are kept; the rest of the list is unset.
    void SetTargets(const CellRect* rects, int count);
    void SetArea(int x, int y, int width, int height);

    // The picture surface last drawn (with its overlay), for tests.
    QImage LastPicture() const;

    // The overlay font's pixel height for a target `targetHeight` pixels high; `colour` selects the
    // rule of 24-bit pictures, otherwise that of 8-bit ones.
    static int FontHeight(int targetHeight, bool colour);
    // How many characters a caption line may hold on a target `targetWidth` pixels wide.
    static int LineLength(int targetWidth, int fontHeight);
    // Breaks `caption` at blanks into lines of at most `maxChars` characters; a word longer than
    // that has no blank to break at and keeps a line of its own.
    static QStringList BreakCaption(const QString& caption, int maxChars);

  private:
    // What a draw needs of the state the GUI thread sets, copied once at its start.
    struct State {
        QPoint first, second, mouse;
        std::array<CellRect, kMaxTargets> targets;
        int targetCount;
    };

    template <typename Convert>
    void Draw(const PictureFormat& format, const CellRect* target, const OverlayInfo* overlay, bool colour,
              Convert convert);
    void WriteOverlay(QImage& picture, const State& state, const CellRect* target, const OverlayInfo& overlay,
                      bool colour, int scale);

    VideoSurface* surface_;
    Prompts* prompts_;

    // Set from the GUI thread while play threads draw: a plain shared field would be a data race, so
    // they sit behind this small lock and a draw works on its own copy.
    mutable std::mutex stateMutex_;
    QPoint first_{-1, -1}, second_{-1, -1}, mouse_{-1, -1};  // guarded by stateMutex_
    std::array<CellRect, kMaxTargets> targets_{};            // guarded by stateMutex_
    int targetCount_ = 0;                                    // guarded by stateMutex_
    int x_, y_, width_, height_;                             // guarded by stateMutex_

    // Touched only by the draw holding busy_ (its acquire and release order successive draws on
    // different threads); pictureMutex_ lets LastPicture read them while no draw is writing.
    mutable std::mutex pictureMutex_;
    QImage canvas_;                  // 720 x 576, reused for every frame
    QImage fullPicture_;             // 720 x 576
    QImage halfPicture_;             // 720 x 288
    QImage scaledPicture_;           // a reduced picture's size, made when first needed
    QImage* lastPicture_ = nullptr;  // guarded by pictureMutex_
    QFont font_;
    int fontHeight_ = kDefaultFontHeight;
    // The caption's lines are kept until its text or line length changes, so that a camera's frames
    // do not split the same caption again; the time text is rewritten in place.
    std::array<char, 256> captionText_{};
    int captionLength_ = -1;
    QStringList captionLines_;
    QString timeText_;

    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::atomic<bool> marking_{false};
};

}  // namespace tovira
