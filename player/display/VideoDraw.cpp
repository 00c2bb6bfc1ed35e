#include "display/VideoDraw.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/VideoSurface.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define TOVIRA_SSSE3 1
#else
#define TOVIRA_SSSE3 0
#endif

// A static library's resource initializer is dropped by the linker unless something refers to it;
// Q_INIT_RESOURCE must be used outside any namespace.
static void InitMarkResources() {
    Q_INIT_RESOURCE(marks);
}

namespace tovira {

namespace {

constexpr int kColourRowBytes = CVideoDraw::kWidth * 3;
constexpr int kGreyRowBytes = CVideoDraw::kWidth;
constexpr int kFramesPerSecond = 25;
constexpr int kTextLeft = 10, kTextTop = 10;

// Every pixel of an RGB32 image has 0xFF in its fourth byte: the pictures are filled with opaque
// black when created and nothing stores anything else there. The conversions therefore write whole
// pixels with 0xFF in that byte, which leaves it as it was and lets each pixel be one store.
constexpr std::uint32_t kOpaque = 0xFF000000u;

QImage NewPicture(int height) {
    QImage image(CVideoDraw::kWidth, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

std::uint32_t* Row(std::uint8_t* bits, qsizetype stride, int y) {
    return reinterpret_cast<std::uint32_t*>(bits + stride * y);
}

// Blue, green, red: three bytes in, one pixel out. Four pixels at a time from three 32-bit words;
// memcpy keeps the unaligned loads well defined. `pixels` is a multiple of four.
void ColourPixels(const std::uint8_t* src, std::uint32_t* out, int pixels) {
    for (int x = 0; x < pixels; x += 4, src += 12) {
        std::uint32_t w[3];
        std::memcpy(w, src, sizeof w);  // b0 g0 r0 b1 | g1 r1 b2 g2 | r2 b3 g3 r3, little-endian
        out[x] = kOpaque | (w[0] & 0xFFFFFFu);
        out[x + 1] = kOpaque | (w[0] >> 24) | ((w[1] & 0xFFFFu) << 8);
        out[x + 2] = kOpaque | (w[1] >> 16) | ((w[2] & 0xFFu) << 16);
        out[x + 3] = kOpaque | (w[2] >> 8);
    }
}

#if TOVIRA_SSSE3
// The same with one byte shuffle per four pixels, three times as fast as the words. Each 16-byte
// load uses 12 bytes; the row's last four pixels go through the words so that no load reaches past
// the row.
__attribute__((target("ssse3"))) void ColourRowSsse3(const std::uint8_t* src, std::uint32_t* out) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    int x = 0;
    for (; x < CVideoDraw::kWidth - 4; x += 4, src += 12) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_shuffle_epi8(in, spread), opaque));
    }
    ColourPixels(src, out + x, CVideoDraw::kWidth - x);
}

bool HaveSsse3() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
}
#endif

void ConvertColour(const std::uint8_t* src, std::uint8_t* bits, qsizetype stride, int rows) {
#if TOVIRA_SSSE3
    if (HaveSsse3()) {
        for (int y = 0; y < rows; ++y, src += kColourRowBytes) ColourRowSsse3(src, Row(bits, stride, y));
        return;
    }
#endif
    for (int y = 0; y < rows; ++y, src += kColourRowBytes) {
        ColourPixels(src, Row(bits, stride, y), CVideoDraw::kWidth);
    }
}

void ConvertGrey(const std::uint8_t* src, std::uint8_t* bits, qsizetype stride, int rows) {
    for (int y = 0; y < rows; ++y) {
        std::uint32_t* out = Row(bits, stride, y);
        for (int x = 0; x < CVideoDraw::kWidth; ++x) out[x] = kOpaque | src[x] * 0x010101u;
        src += kGreyRowBytes;
    }
}

// The products of the conversion formula, one table per term. Adding the looked-up products
// performs exactly the operations of the formula, in its order, so the results are the same.
struct YuvTerms {
    double y[256], rv[256], gv[256], gu[256], bu[256];
};

const YuvTerms& Terms() {
    static const YuvTerms terms = [] {
        YuvTerms t{};
        for (int i = 0; i < 256; ++i) {
            t.y[i] = 1.164 * (i - 16);
            t.rv[i] = 1.596 * (i - 128);
            t.gv[i] = 0.813 * (i - 128);
            t.gu[i] = 0.391 * (i - 128);
            t.bu[i] = 2.018 * (i - 128);
        }
        return t;
    }();
    return terms;
}

// Clamped to 0..255 first, then truncated.
std::uint32_t Channel(double v) {
    if (v < 0.0) return 0;
    if (v > 255.0) return 255;
    return static_cast<std::uint32_t>(v);
}

// Y0 U Y1 V: two pixels that share U and V.
void ConvertYuv(const std::uint8_t* src, std::uint8_t* bits, qsizetype stride, int rows) {
    const YuvTerms& t = Terms();
    for (int y = 0; y < rows; ++y) {
        std::uint32_t* out = Row(bits, stride, y);
        for (int x = 0; x < CVideoDraw::kWidth; x += 2, src += 4) {
            const int u = src[1], v = src[3];
            for (int i = 0; i < 2; ++i) {
                const double luma = t.y[src[i * 2]];
                const std::uint32_t r = Channel(luma + t.rv[v]);
                const std::uint32_t g = Channel(luma - t.gv[v] - t.gu[u]);
                const std::uint32_t b = Channel(luma + t.bu[u]);
                out[x + i] = kOpaque | r << 16 | g << 8 | b;
            }
        }
    }
}

// Half the brightness: the text written over it afterwards stands out.
void Dim(QImage& picture, int rows) {
    for (int y = 0; y < rows; ++y) {
        std::uint32_t* out = Row(picture.bits(), picture.bytesPerLine(), y);
        for (int x = 0; x < picture.width(); ++x) out[x] = kOpaque | ((out[x] >> 1) & 0x7F7F7Fu);
    }
}

bool IsSet(QPoint p) {
    return p.x() >= 0 && p.y() >= 0;
}

// The part of the half-height picture between the two corners, right and bottom exclusive. Empty
// when a corner is unset, and also when the corners share a row or a column: such an area cannot
// be enlarged, and the picture is then shown whole.
QRect MarkedArea(QPoint first, QPoint second) {
    if (!IsSet(first) || !IsSet(second)) return {};
    const QPoint topLeft(std::min(first.x(), second.x()), std::min(first.y(), second.y()));
    const QPoint bottomRight(std::max(first.x(), second.x()), std::max(first.y(), second.y()));
    const QRect area(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
    return area & QRect(0, 0, CVideoDraw::kWidth, CVideoDraw::kHalfHeight);
}

QImage LoadMark(const char* path) {
    QImage image(QString::fromLatin1(path));
    return image.convertToFormat(QImage::Format_RGB32);
}

// The mark indicators, loaded once for every renderer.
struct Marks {
    QImage marked;    // 206: the marked area is shown enlarged (target list)
    QImage button;    // 207: the mark button, marking mode off
    QImage buttonOn;  // 208: the mark button, marking mode on
};

const Marks& LoadedMarks() {
    static const Marks marks = [] {
        InitMarkResources();
        return Marks{LoadMark(":/marks/206"), LoadMark(":/marks/207"), LoadMark(":/marks/208")};
    }();
    return marks;
}

// A Windows font height is the height of the character cell, ascent plus descent, and the caption's
// lines are that far apart; Qt sizes a font by its em. This finds the pixel size whose cell is
// `height` pixels (or the nearest below), so that successive lines do not overlap.
int PixelSizeForCell(QFont font, int height) {
    font.setPixelSize(height);
    const int cell = QFontMetrics(font).height();
    return cell > 0 ? std::max(1, height * height / cell) : height;
}

}  // namespace

CVideoDraw::CVideoDraw(VideoSurface* surface, int x, int y, int width, int height, Prompts* prompts)
    : surface_(surface), prompts_(prompts), x_(x), y_(y), width_(width), height_(height) {
    if (!surface_) {
        // There is no display to draw on: the renderer stays without pictures and draws nothing.
        if (prompts_) prompts_->Message("Not Direct Create");
        return;
    }
    canvas_ = NewPicture(kFullHeight);
    fullPicture_ = NewPicture(kFullHeight);
    halfPicture_ = NewPicture(kHalfHeight);
    // Fontconfig puts the nearest installed sans serif in place of the recorder's font.
    font_ = QFont(QStringLiteral("Arial Cyr"));
    font_.setStyleHint(QFont::SansSerif);
    font_.setBold(true);
    font_.setFixedPitch(false);
    font_.setPixelSize(PixelSizeForCell(font_, fontHeight_));
    timeText_.reserve(16);
    LoadedMarks();
}

int CVideoDraw::FontHeight(int targetHeight, bool colour) {
    const int h = targetHeight;
    int height = kDefaultFontHeight;  // a target without height has no rule; keep the first font
    if (colour) {
        if (h > 576) {
            height = 20;
        } else if (h > 0) {
            height = 8064 / (h - h / 10);  // h - h / 10 >= 1 for every h > 0
        }
    } else {
        if (h > 575) {
            height = 20;
        } else if (h > 0) {
            height = static_cast<int>(8064.0 / (h - h / 20.0));
        }
    }
    // Tiles only a few pixels high would ask for fonts thousands of pixels high; no text taller
    // than the picture can be read, and drawing it would only cost time.
    return std::clamp(height, 1, kFullHeight);
}

// The rule divides the width by a tenth of the font height; that tenth is taken exactly, not
// truncated to an integer (which would divide by zero for fonts under 10 pixels), so the quotient is
// width * 10 / height, truncated. A line holds at least one character.
int CVideoDraw::LineLength(int targetWidth, int fontHeight) {
    if (targetWidth <= 0 || fontHeight <= 0) return 1;
    const long long n = static_cast<long long>(targetWidth) * 10 / fontHeight;
    return static_cast<int>(std::clamp<long long>(n, 1, 1 << 20));
}

QStringList CVideoDraw::BreakCaption(const QString& caption, int maxChars) {
    const qsizetype n = std::max(maxChars, 1);
    const qsizetype length = caption.size();
    QStringList lines;
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < length && caption[pos] == u' ') ++pos;
    };
    skipBlanks();
    while (pos < length) {
        if (length - pos <= n) {
            lines.append(caption.mid(pos));
            break;
        }
        // The last blank that leaves at most n characters before it; failing that the word is
        // longer than a line and runs to the next blank.
        qsizetype blank = caption.lastIndexOf(u' ', pos + n);
        if (blank < pos) blank = caption.indexOf(u' ', pos + n);
        if (blank < 0) {
            lines.append(caption.mid(pos));
            break;
        }
        lines.append(caption.mid(pos, blank - pos));
        pos = blank;
        skipBlanks();  // the blanks at a break are not drawn
    }
    return lines;
}

void CVideoDraw::DrawColor(const std::uint8_t* pixels, const PictureFormat& format, const CellRect* target,
                           const OverlayInfo* overlay) {
    if (!pixels) return;
    Draw(format, target, overlay, true, [pixels](std::uint8_t* bits, qsizetype stride, int rows) {
        ConvertColour(pixels, bits, stride, rows);
    });
}

void CVideoDraw::DrawMono(const std::uint8_t* pixels, const PictureFormat& format, const CellRect* target,
                          const OverlayInfo* overlay, int yuv) {
    if (!pixels) return;
    if (yuv == 1) {
        Draw(format, target, overlay, false, [pixels](std::uint8_t* bits, qsizetype stride, int rows) {
            ConvertYuv(pixels, bits, stride, rows);
        });
    } else {
        Draw(format, target, overlay, false, [pixels](std::uint8_t* bits, qsizetype stride, int rows) {
            ConvertGrey(pixels, bits, stride, rows);
        });
    }
}

void CVideoDraw::DrawScaled(const std::uint8_t* pixels, const PictureFormat& format, const CellRect* target,
                            const OverlayInfo* overlay) {
    if (!pixels || format.scale < 2 || format.width <= 0 || format.height <= 0) return;
    Draw(format, target, overlay, format.bitCount != 8,
         [pixels, &format](std::uint8_t* bits, qsizetype stride, int rows) {
             const auto rowBytes = static_cast<std::size_t>(format.width) * 4;
             for (int y = 0; y < rows; ++y)
                 std::memcpy(bits + stride * y, pixels + rowBytes * static_cast<std::size_t>(y), rowBytes);
         });
}

bool CVideoDraw::HasMarkedArea() const {
    std::lock_guard lock(stateMutex_);
    return IsSet(first_) && IsSet(second_);
}

template <typename Convert>
void CVideoDraw::Draw(const PictureFormat& format, const CellRect* target, const OverlayInfo* overlay,
                      bool colour, Convert convert) {
    if (!surface_) return;
    // Another thread is drawing this camera: this frame is dropped, not queued.
    if (busy_.test_and_set(std::memory_order_acquire)) return;
    struct Release {
        std::atomic_flag& flag;
        ~Release() { flag.clear(std::memory_order_release); }
    } release{busy_};

    State state;
    {
        std::lock_guard lock(stateMutex_);
        state = State{first_, second_, mouse_, targets_, targetCount_};
    }

    // Only the height tells the two kinds apart; whatever is not 576 rows is drawn as 288 rows, and
    // no more rows than that are read from the picture.
    const bool scaled = format.scale > 1;
    const bool full = format.height == kFullHeight;
    int rows = full ? kFullHeight : kHalfHeight;
    QImage* picture = full ? &fullPicture_ : &halfPicture_;
    if (scaled) {
        rows = format.height;
        if (scaledPicture_.width() != format.width || scaledPicture_.height() != rows) {
            std::lock_guard lock(pictureMutex_);
            scaledPicture_ = QImage(format.width, rows, QImage::Format_RGB32);
        }
        picture = &scaledPicture_;
    }
    {
        std::lock_guard lock(pictureMutex_);
        // A reduced picture is shown whole; the next frame after a mark is set comes at full size.
        const QRect marked = full || scaled ? QRect() : MarkedArea(state.first, state.second);
        if (marked.isEmpty()) {
            // The picture is shown as converted: convert straight into it rather than into the
            // canvas and copying.
            convert(picture->bits(), picture->bytesPerLine(), rows);
        } else {
            convert(canvas_.bits(), canvas_.bytesPerLine(), rows);
            QPainter painter(picture);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(picture->rect(), canvas_, marked);
        }
        if (overlay && overlay->notice[0] != '\0') Dim(*picture, rows);
        if (overlay) WriteOverlay(*picture, state, target, *overlay, colour, scaled ? format.scale : 1);
        lastPicture_ = picture;
    }

    const auto present = [this, picture](const CellRect& r) {
        const QRect tile(r.left + kShrink, r.top + kShrink, r.Width() - 2 * kShrink,
                         r.Height() - 2 * kShrink);
        if (!tile.isEmpty()) surface_->Present(*picture, tile);
    };
    if (target) {
        present(*target);
    } else {
        for (int i = 0; i < state.targetCount; ++i) {
            const CellRect& r = state.targets[static_cast<std::size_t>(i)];
            if (r.left > 0) present(r);  // unset rectangles have left -1
        }
    }
}

void CVideoDraw::WriteOverlay(QImage& picture, const State& state, const CellRect* target,
                              const OverlayInfo& overlay, bool colour, int scale) {
    // The font is sized by the target, or by the first rectangle of the list.
    const CellRect& sizedBy = target ? *target : state.targets[0];
    const int fontHeight = FontHeight(sizedBy.Height(), colour);
    if (fontHeight != fontHeight_) {
        // Resized in place: a new QFont per frame would allocate and look the font up again.
        font_.setPixelSize(PixelSizeForCell(font_, fontHeight));
        fontHeight_ = fontHeight;
    }
    const int lineLength = LineLength(sizedBy.Width(), fontHeight);
    if (lineLength != captionLength_ || overlay.text != captionText_) {
        captionText_ = overlay.text;
        captionLength_ = lineLength;
        // The text need not be terminated; it never runs past its 256 bytes.
        const auto end = std::find(captionText_.begin(), captionText_.end(), '\0');
        captionLines_ =
            BreakCaption(QString::fromUtf8(captionText_.data(), end - captionText_.begin()), lineLength);
    }
    const int seconds = std::max(overlay.frame, 0) / kFramesPerSecond;
    char time[32];
    const int timeLength =
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    timeText_.resize(std::clamp(timeLength, 0, static_cast<int>(sizeof time) - 1));
    for (qsizetype i = 0; i < timeText_.size(); ++i) timeText_[i] = QLatin1Char(time[i]);

    QPainter painter(&picture);
    // Laid out on the full picture, so that a reduced one carries the same overlay.
    if (scale > 1) painter.scale(1.0 / scale, 1.0 / scale);
    painter.setFont(font_);
    painter.setPen(QColor::fromRgb(kTextColour));
    painter.setBackgroundMode(Qt::TransparentMode);
    // A line's y is the top of its character cell; Qt draws at the baseline below it.
    const int ascent = painter.fontMetrics().ascent();
    int line = 0;
    for (const QString& text : captionLines_) {
        painter.drawText(QPoint(kTextLeft, kTextTop + line++ * fontHeight + ascent), text);
    }
    painter.drawText(QPoint(kTextLeft, kTextTop + line * fontHeight + ascent), timeText_);
    if (overlay.notice[0] != '\0') {
        const auto end = std::find(overlay.notice.begin(), overlay.notice.end(), '\0');
        painter.drawText(QPoint(kTextLeft, kTextTop + (line + 1) * fontHeight + ascent),
                         QString::fromUtf8(overlay.notice.data(), end - overlay.notice.begin()));
    }

    if (IsSet(state.first) && IsSet(state.mouse) && !IsSet(state.second)) {
        painter.setPen(QPen(QColor::fromRgb(kBandColour), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(state.first, state.mouse).normalized());
    }

    const Marks& marks = LoadedMarks();
    if (target) {
        const QImage& button = marking_.load() ? marks.buttonOn : marks.button;
        painter.drawImage(QPoint(kWidth - 1 - button.width(), 1), button);
    } else if (IsSet(state.first) && IsSet(state.second)) {
        painter.drawImage(QRect(kMarkedAt, QSize(kMarkedWidth, kMarkedHeight)), marks.marked);
    }
}

void CVideoDraw::SetMark(QPoint first, QPoint second, QPoint mouse) {
    std::lock_guard lock(stateMutex_);
    first_ = first;
    second_ = second;
    mouse_ = mouse;
}

void CVideoDraw::SetMarkingMode(bool on) {
    marking_.store(on);
}

void CVideoDraw::SetTargets(const CellRect* rects, int count) {
    const int kept = rects ? std::clamp(count, 0, kMaxTargets) : 0;
    std::lock_guard lock(stateMutex_);
    targets_.fill(CellRect{});
    std::copy(rects, rects + kept, targets_.begin());
    targetCount_ = kept;
}

void CVideoDraw::SetArea(int x, int y, int width, int height) {
    std::lock_guard lock(stateMutex_);
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
}

QImage CVideoDraw::LastPicture() const {
    std::lock_guard lock(pictureMutex_);
    return lastPicture_ ? lastPicture_->copy() : QImage();
}

}  // namespace tovira
