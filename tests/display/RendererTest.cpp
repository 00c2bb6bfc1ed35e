// The renderer and the video surface, checked on the surface's pixels: conversions, the marked
// area, the overlay, presenting into tiles, dropped frames and the renderer without a surface.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GuiEnvironment.h"  // fonts and text need a GUI application
#include "Prompts.h"
#include "display/VideoDraw.h"
#include "display/VideoSurface.h"

namespace tovira {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds synthetic pixel buffers to the renderer and reads the result back at one of two points.
// The surface, read through Snapshot or Pixel, shows where a picture lands and how it is scaled;
// LastPicture gives the full-size picture with its overlay, before it is fitted to a tile, and
// serves the text and mark checks. Where untouched pixels matter, the surface is first filled with
// a marker colour. Font height and caption breaking are checked as plain functions, without a
// surface. The listeners observe the present step: one records its areas, the other holds it up to
// test overlapping draws.
constexpr int kW = CVideoDraw::kWidth;
constexpr QRgb kMarker = 0xFF123456;  // the surface's colour where nothing was presented

// Records every area the surface reports as changed.
class Recorder : public VideoSurfaceListener {
  public:
    void SurfaceChanged(const QRect& area) override {
        std::lock_guard lock(mutex);
        areas.push_back(area);
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<QRect> Areas() {
        std::lock_guard lock(mutex);
        return areas;
    }
    std::mutex mutex;
    std::vector<QRect> areas;
};

// Tests that check the reported areas or count the calls fill the surface before they attach their
// listener, so the fill cannot appear among the reports.
void FillSurface(VideoSurface& surface, QRgb colour) {
    const QRect all = surface.Rect();  // not inside the painting: the surface is locked there
    surface.Paint(all, [&](QPainter& painter) { painter.fillRect(all, QColor::fromRgb(colour)); });
}

// A target whose tile, once shrunk by 2 pixels, is the picture's own size at (2, 2): the surface
// then shows the picture pixel for pixel.
CellRect OneToOne(int rows) {
    // The order is left, top, right, bottom, with right and bottom exclusive. For 288 rows the
    // tile is kW + 4 by 292, and taking 2 off each side leaves kW by 288.
    return {0, 0, kW + 4, rows + 4};
}

// One byte per pixel and no padding between rows, the layout the 8-bit draws take here.
Bytes Grey(int rows, std::uint8_t value) {
    return Bytes(static_cast<std::size_t>(kW) * rows, value);
}

// Every pixel of the surface: `inside` where (x, y) lies in one of `drawn`, kMarker elsewhere.
::testing::AssertionResult SurfaceShows(const VideoSurface& surface, const std::vector<QRect>& drawn,
                                        QRgb inside) {
    const QImage image = surface.Snapshot();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // For an empty list any_of is false, so the marker is wanted everywhere; that is how a
            // case states that nothing may be painted.
            const bool in =
                std::any_of(drawn.begin(), drawn.end(), [&](const QRect& r) { return r.contains(x, y); });
            const QRgb want = in ? inside : kMarker;
            // Stops at the first wrong pixel in row order, so a wholly wrong picture still gives
            // one short message.
            if (image.pixel(x, y) != want) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                     << image.pixel(x, y) << ", want " << want;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// --- conversions ---------------------------------------------------------------------------------

struct ConversionCase {
    const char* name;
    std::int16_t bitCount;  // 24 colour, 8 grey
    // The height told to the renderer, which can differ from the rows it reads: 480 is announced
    // in one case, yet 288 rows are expected.
    int formatHeight;
    int rows;  // rows the picture holds, and that must be shown
};

TEST(RendererConversion, ColourAndGreyReachTheSurfacePixelForPixel) {
    // Half-height pictures are handed in with exactly 288 rows, so reading past them is an error
    // the sanitizer build reports.
    const ConversionCase cases[] = {
        {"colour full", 24, 576, 576},
        {"colour half", 24, 288, 288},
        {"colour 480 rows is half", 24, 480, 288},
        {"grey full", 8, 576, 576},
        {"grey half", 8, 288, 288},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool colour = c.bitCount == 24;
        // Sized from the rows really read, not from the announced height: 3 bytes per pixel for
        // colour, 1 for grey.
        Bytes picture(static_cast<std::size_t>(kW) * c.rows * (colour ? 3 : 1));
        for (int y = 0; y < c.rows; ++y) {
            for (int x = 0; x < kW; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * kW + x;
                if (colour) {
                    // Each channel has its own gradient, so swapped channels or a picture shifted
                    // by a row or column change the values. The casts wrap at 256: x = 40, y = 0
                    // gives blue 280, stored as 24.
                    picture[i * 3] = static_cast<std::uint8_t>(x * 7 + y);          // blue
                    picture[i * 3 + 1] = static_cast<std::uint8_t>(y * 3 + x / 5);  // green
                    picture[i * 3 + 2] = static_cast<std::uint8_t>(x ^ y);          // red
                } else {
                    picture[i] = static_cast<std::uint8_t>(x + y * 5);
                }
            }
        }
        // 580 rows hold the tallest one-to-one tile, 576 + 4. With a 288-row picture the rows from
        // 290 down stay free, so anything drawn too low is seen against the marker.
        VideoSurface surface(QSize(kW + 4, 580));
        FillSurface(surface, kMarker);
        CVideoDraw renderer(&surface, 0, 0, kW + 4, 580);
        const CellRect target = OneToOne(c.rows);
        const PictureFormat format{kW, c.formatHeight, c.bitCount};
        if (colour) {
            renderer.DrawColor(picture.data(), format, &target, nullptr);
        } else {
            renderer.DrawMono(picture.data(), format, &target, nullptr, 0);
        }

        const QImage shown = surface.Snapshot();
        int wrong = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const int px = x - 2, py = y - 2;
                QRgb want = kMarker;
                // The picture starts at (2, 2), so surface column 0 gives px = -2 and must still
                // show the marker. The same test covers the right and bottom margins.
                if (px >= 0 && px < kW && py >= 0 && py < c.rows) {
                    const std::size_t i = static_cast<std::size_t>(py) * kW + px;
                    // The buffer holds blue, green, red while qRgb takes red, green, blue, hence
                    // the falling indices.
                    want = colour ? qRgb(picture[i * 3 + 2], picture[i * 3 + 1], picture[i * 3])
                                  : qRgb(picture[i], picture[i], picture[i]);
                }
                // The counter moves only on a mismatch, because && stops early on a match. It goes
                // on counting after the third, so the log stays short while the total stays exact.
                if (shown.pixel(x, y) != want && wrong++ < 3) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << shown.pixel(x, y)
                                  << " want " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(RendererConversion, YuvPairsGiveTheFormulasValues) {
    struct Group {
        // Four bytes carry two pixels: y0 belongs to the first, y1 to the second, and both share u
        // and v. In the last group the first red is 1.164 x 84 + 1.596 x 72 = 212.7, cut to 212;
        // the second is 1.164 x 134 + 1.596 x 72 = 270.9, clamped to 255.
        std::uint8_t y0, u, y1, v;
        QRgb first, second;
    };
    // 1.164 x 219 = 254.9 truncates to 254; Y = 255 overshoots and clamps; a coloured group
    // catches swapped or misplaced chroma: R = 1.164 (Y - 16) + 1.596 (V - 128), and so on.
    const Group groups[] = {
        {235, 128, 235, 128, qRgb(254, 254, 254), qRgb(254, 254, 254)},
        {16, 128, 16, 128, qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {255, 128, 255, 128, qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {100, 50, 150, 200, qRgb(212, 69, 0), qRgb(255, 127, 0)},
    };
    constexpr int kGroups = static_cast<int>(std::size(groups));
    for (const int rows : {576, 288}) {
        SCOPED_TRACE(rows);
        // Row r repeats group r % 4 across its width.
        Bytes picture(static_cast<std::size_t>(kW) * rows * 2);
        for (int y = 0; y < rows; ++y) {
            const Group& g = groups[y % kGroups];
            // Steps by pixel pairs, which relies on an even width. A pixel takes 2 bytes on
            // average, so the pair at x starts at byte (y * kW + x) * 2.
            for (int x = 0; x < kW; x += 2) {
                std::uint8_t* p = &picture[(static_cast<std::size_t>(y) * kW + x) * 2];
                p[0] = g.y0, p[1] = g.u, p[2] = g.y1, p[3] = g.v;
            }
        }
        VideoSurface surface(QSize(kW + 4, 580));
        FillSurface(surface, kMarker);
        CVideoDraw renderer(&surface, 0, 0, kW + 4, 580);
        const CellRect target = OneToOne(rows);
        // The 16-bit picture goes through the grey entry point, with 1 as the last argument where
        // the 8-bit conversion test passes 0.
        renderer.DrawMono(picture.data(), PictureFormat{kW, rows, 16}, &target, nullptr, 1);

        const QImage shown = surface.Snapshot();
        int wrong = 0;
        for (int y = 0; y < rows; ++y) {
            const Group& g = groups[y % kGroups];
            for (int x = 0; x < kW; ++x) {
                // Even columns come from the pair's first luma byte and odd ones from its second,
                // so exchanged pixels show up in the last group, whose two colours differ.
                const QRgb want = x % 2 == 0 ? g.first : g.second;
                if (shown.pixel(x + 2, y + 2) != want && wrong++ < 3) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << shown.pixel(x + 2, y + 2)
                                  << " want " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        // The picture's last row lands on surface row rows + 1, so this is the first row beneath
        // it. At 576 rows that is row 578, still inside the 580-row surface.
        EXPECT_EQ(surface.Pixel(2, rows + 2), kMarker) << "nothing below the picture's rows";
    }
}

// --- the marked area -----------------------------------------------------------------------------

TEST(RendererMark, HalfHeightShowsTheMarkedPartEnlarged) {
    // The picture is dark grey, except the area from (20, 10) to (100, 50) whose left half is
    // 0x60 and right half 0xC0. Enlarged, that area fills the whole tile.
    constexpr QPoint kCornerA(100, 50), kCornerB(20, 10);  // given bottom-right first
    constexpr std::uint8_t kOutside = 0x20, kLeft = 0x60, kRight = 0xC0;
    const auto picture = [](int rows) {
        Bytes p = Grey(rows, kOutside);
        for (int y = 10; y < 50; ++y) {
            // Column 60 splits the 80 columns from 20 to 99 into equal halves, so the seam falls
            // in the middle of the enlarged view too.
            for (int x = 20; x < 100; ++x) p[static_cast<std::size_t>(y) * kW + x] = x < 60 ? kLeft : kRight;
        }
        return p;
    };
    struct Case {
        const char* name;
        int rows;
        QPoint first, second;
        // True only when the picture has half height, both corners are set and the area between
        // them is not empty; the other cases each break one of these conditions.
        bool enlarged;
    };
    const Case cases[] = {
        {"half height, both corners", 288, kCornerA, kCornerB, true},
        {"full height is never enlarged", 576, kCornerA, kCornerB, false},
        {"second corner unset", 288, kCornerA, {-1, -1}, false},
        {"corners on one row: no area to enlarge", 288, {20, 30}, {100, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoSurface surface(QSize(kW + 4, 580));
        CVideoDraw renderer(&surface, 0, 0, kW + 4, 580);
        // The mark has to be set before the draw that uses it. The corners are passed in the
        // table's order, so the enlarged case also needs the renderer to sort them. The third
        // point, the loose end of the rubber band, stays unset.
        renderer.SetMark(c.first, c.second, {-1, -1});
        const Bytes pixels = picture(c.rows);
        const CellRect target = OneToOne(c.rows);
        renderer.DrawMono(pixels.data(), PictureFormat{kW, c.rows, 8}, &target, nullptr, 0);

        const auto grey = [](std::uint8_t v) { return qRgb(v, v, v); };
        if (c.enlarged) {
            // Away from the middle column, where nearest-pixel sampling may fall either way.
            EXPECT_EQ(surface.Pixel(2, 2), grey(kLeft));
            EXPECT_EQ(surface.Pixel(2 + 340, 2 + 287), grey(kLeft));
            EXPECT_EQ(surface.Pixel(2 + 380, 2), grey(kRight));
            EXPECT_EQ(surface.Pixel(2 + 719, 2 + 287), grey(kRight));
        } else {
            // Without enlargement each pixel keeps its place. (99, 49) is the last pixel inside
            // the marked area and (100, 50) the first outside, so a shift by one would be noticed.
            EXPECT_EQ(surface.Pixel(2, 2), grey(kOutside));
            EXPECT_EQ(surface.Pixel(2 + 20, 2 + 10), grey(kLeft));
            EXPECT_EQ(surface.Pixel(2 + 99, 2 + 49), grey(kRight));
            EXPECT_EQ(surface.Pixel(2 + 100, 2 + 50), grey(kOutside));
        }
    }
}

// --- the overlay ---------------------------------------------------------------------------------

TEST(RendererOverlay, FontHeightFollowsTheTargetHeight) {
    struct Case {
        int height;
        bool colour;
        int font;
    };
    // Colour divides 8064 by the height less a whole-number tenth, 288 - 28 = 260; grey divides by
    // 0.95 of the height, 273.6. The limits differ as well: at 576 colour still uses its formula
    // and gives 15, while grey has already gone to the fixed 20. Results are cut, not rounded:
    // 8064 / 519 = 15.5 gives 15.
    const Case cases[] = {
        {288, true, 31},                   // a 360 x 288 tile: 8064 / (288 - 28)
        {576, true, 15},                   // 8064 / 519
        {577, true, 20},                   // taller than the picture
        {288, false, 29},                  // 8064 / 273.6
        {575, false, 14},                  // 8064 / 546.25
        {576, false, 20}, {0, true, 30},   // no height: the font keeps its first size
        {-4, false, 30},  {1, true, 576},  // 8064 / 1, bounded by the picture's height
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVideoDraw::FontHeight(c.height, c.colour), c.font)
            << c.height << (c.colour ? " colour" : " mono");
    }
}

TEST(RendererOverlay, CaptionBreaksAtBlanks) {
    EXPECT_EQ(CVideoDraw::LineLength(360, 31), 116);  // 360 / 3.1
    // Ten times the width is divided by the font height: 600 / 9 = 66.7, cut to 66. Dividing by a
    // whole-number tenth of the font would divide by zero here.
    EXPECT_EQ(CVideoDraw::LineLength(60, 9), 66);     // a tenth of 9 is not 0
    // The result never drops below 1 for an empty width or a zero font, so the caption breaker
    // gets a usable length and nothing is divided by zero.
    EXPECT_EQ(CVideoDraw::LineLength(0, 31), 1);
    EXPECT_EQ(CVideoDraw::LineLength(360, 0), 1);

    struct Case {
        const char* caption;
        int n;
        QStringList lines;
    };
    // A line may be exactly full: "Front door" has 10 characters and fits a length of 10, and the
    // blank after it is dropped. A length of 0 acts like a very short line, one word on each,
    // instead of looping or losing words.
    const Case cases[] = {
        {"", 10, {}},
        {"Gate 1", 10, {"Gate 1"}},
        {"Front door camera", 10, {"Front door", "camera"}},
        {"abcde fghij", 5, {"abcde", "fghij"}},             // a blank right after a full line
        {"Parkinglot east", 4, {"Parkinglot", "east"}},     // a word longer than a line stays whole
        {"  a   b ", 1, {"a", "b"}},                        // blanks at breaks are not drawn
        {"Камера один два", 6, {"Камера", "один", "два"}},  // characters, not UTF-8 bytes
        {"one two three", 0, {"one", "two", "three"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVideoDraw::BreakCaption(QString::fromUtf8(c.caption), c.n), c.lines) << c.caption;
    }
}

// Gives each test a fresh surface, renderer and grey picture. The picture is 8-bit, for DrawMono;
// tests that use DrawColor build their own buffer with three bytes per pixel.
class RendererPicture : public ::testing::Test {
  protected:
    static constexpr std::uint8_t kGrey = 0x40;
    VideoSurface surface{QSize(kW, 576)};
    // Holds a pointer to the surface, so it has to be declared after it: members are built in
    // order and destroyed in reverse, and the surface then outlives the renderer.
    CVideoDraw renderer{&surface, 0, 0, kW, 576};
    Bytes picture = Grey(576, kGrey);

    static OverlayInfo Overlay(const char* text, int frame) {
        OverlayInfo o;
        // Copies at most one byte less than the array holds; longer text is cut.
        std::strncpy(o.text.data(), text, o.text.size() - 1);
        o.frame = frame;
        return o;
    }
    // Rows of the last picture that hold pixels of `colour`, left of `maxX`.
    static std::vector<int> RowsWith(const QImage& image, QRgb colour, int maxX = kW) {
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < maxX; ++x) {
                if (image.pixel(x, y) == colour) {
                    rows.push_back(y);
                    break;
                }
            }
        }
        return rows;
    }
};

TEST_F(RendererPicture, CaptionLinesThenTimeOneFontHeightApart) {
    // A 60-pixel wide, 288-pixel high tile: font 31, lines of 600 / 31 = 19 characters, so the
    // caption takes two lines and the time the third.
    const CellRect tile{100, 100, 160, 388};
    // "NORTH GATE CAMERA" is 17 characters and fits in 19; with "NUMBER" it would be 24, so
    // "NUMBER 7" goes to the second line.
    const OverlayInfo midnight = Overlay("NORTH GATE CAMERA NUMBER 7", 0);
    // The pixel buffer is a temporary that lives until the end of this statement, long enough for
    // the draw; the result is read later from LastPicture.
    renderer.DrawColor(Bytes(static_cast<std::size_t>(kW) * 576 * 3, kGrey).data(), PictureFormat{}, &tile,
                       &midnight);
    const QImage first = renderer.LastPicture();
    // The picture keeps its full size although the tile is only 60 x 288: the text is laid out in
    // picture pixels, and only its font and line length follow the tile.
    ASSERT_EQ(first.size(), QSize(kW, 576));

    // Text pixels only left of the mark button, from the first line's top to the third's bottom,
    // with ink in each of the three lines.
    constexpr int kFont = 31, kTop = 10;
    const std::vector<int> rows = RowsWith(first, CVideoDraw::kTextColour, 690);
    // Guards front and back below, which are undefined on an empty vector.
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), kTop);
    EXPECT_LT(rows.back(), kTop + 3 * kFont);
    // The bands are rows 10 to 40, 41 to 71 and 72 to 102. Each needs ink, so two lines drawn over
    // each other would leave one band empty and fail.
    for (int line = 0; line < 3; ++line) {
        EXPECT_TRUE(
            std::any_of(rows.begin(), rows.end(),
                        [&](int y) { return y >= kTop + line * kFont && y < kTop + (line + 1) * kFont; }))
            << "line " << line;
    }
    for (int y = 0; y < 576; ++y) {
        for (int x = 0; x < 10; ++x)
            ASSERT_NE(first.pixel(x, y), CVideoDraw::kTextColour) << "text starts at x = 10";
    }

    // An hour, a minute and a second later only the time line changes.
    const OverlayInfo later = Overlay("NORTH GATE CAMERA NUMBER 7", 25 * 3661);
    renderer.DrawColor(Bytes(static_cast<std::size_t>(kW) * 576 * 3, kGrey).data(), PictureFormat{}, &tile,
                       &later);
    const QImage second = renderer.LastPicture();
    int captionChanges = 0, timeChanges = 0;
    for (int y = 0; y < kTop + 3 * kFont; ++y) {
        for (int x = 0; x < 690; ++x) {
            // The conditional yields the counter itself, so the increment goes to one of the two.
            // Row 72, two font heights below the top, is where the time line begins.
            if (first.pixel(x, y) != second.pixel(x, y))
                ++(y < kTop + 2 * kFont ? captionChanges : timeChanges);
        }
    }
    EXPECT_EQ(captionChanges, 0);
    EXPECT_GT(timeChanges, 0);
}

TEST_F(RendererPicture, ANoticeDimsThePictureAndTakesTheLineUnderTheTime) {
    const CellRect tile{100, 100, 160, 388};  // font 31: caption, time, notice on lines 0, 1, 2
    constexpr int kFont = 31, kTop = 10;
    // The same picture with and without a notice; the notice halves the grey from 0x40 to 0x20.
    const struct {
        const char* notice;
        int grey;
    } cases[] = {{"", kGrey}, {"NO RECORDING", kGrey / 2}};
    for (const auto& c : cases) {
        OverlayInfo overlay = Overlay("GATE", 25 * 60);
        std::strncpy(overlay.notice.data(), c.notice, overlay.notice.size() - 1);
        renderer.DrawColor(Bytes(static_cast<std::size_t>(kW) * 576 * 3, kGrey).data(), PictureFormat{},
                           &tile, &overlay);
        const QImage shown = renderer.LastPicture();
        // (400, 400) lies well below the three text lines, which end before row 103, so it shows
        // the bare picture.
        EXPECT_EQ(shown.pixel(400, 400), qRgb(c.grey, c.grey, c.grey)) << c.notice;
        const std::vector<int> rows = RowsWith(shown, CVideoDraw::kTextColour, 690);
        const auto onLine = [&](int line) {
            return std::any_of(rows.begin(), rows.end(), [&](int y) {
                return y >= kTop + line * kFont && y < kTop + (line + 1) * kFont;
            });
        };
        // Since only the exact text colour counts, text that was dimmed along with the picture
        // would be missing here.
        EXPECT_TRUE(onLine(0) && onLine(1)) << c.notice << ": caption and time stay bright";
        // Works both ways: with an empty notice the third line must hold no text at all.
        EXPECT_EQ(onLine(2), c.notice[0] != '\0') << c.notice;
    }
}

TEST_F(RendererPicture, NoOverlayNoText) {
    const CellRect tile{0, 0, 360, 288};
    // With an overlay, an unset second corner would bring out the rubber band from (100, 100) to
    // (200, 150). Passing no overlay must suppress that as well as the text.
    renderer.SetMark({100, 100}, {-1, -1}, {200, 150});
    renderer.DrawMono(picture.data(), PictureFormat{kW, 576, 8}, &tile, nullptr, 0);
    const QImage shown = renderer.LastPicture();
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            ASSERT_EQ(shown.pixel(x, y), qRgb(kGrey, kGrey, kGrey)) << x << ", " << y;
    }
}

TEST_F(RendererPicture, RubberBandAndMarkIndicators) {
    const QImage button(":/marks/207"), buttonOn(":/marks/208"), marked(":/marks/206");
    // The images must have loaded, because comparing with an empty image runs no loop and would
    // count as a match.
    ASSERT_FALSE(button.isNull());
    ASSERT_FALSE(buttonOn.isNull());
    // The stretched check below reads pixel (18, 19) as the last corner, so it depends on this
    // exact size.
    ASSERT_EQ(marked.size(), QSize(19, 20));

    // Does the picture hold `image` unscaled with its top-left corner at `at`?
    const auto holds = [](const QImage& shown, const QImage& image, QPoint at) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (shown.pixel(at.x() + x, at.y() + y) != image.pixel(x, y)) return false;
            }
        }
        return true;
    };
    // The stretched indicator: its border at the corners of (670, 10, 40, 30), its dark inside.
    const auto holdsMarked = [&](const QImage& shown) {
        // A 19 x 20 image is stretched to 40 x 30. The far corner (709, 39) is its last pixel;
        // (673, 13) is 3 in from the top left, which maps to 3 x 19 / 40 = 1.4 and 3 x 20 / 30 =
        // 2, source pixel (1, 2).
        return shown.pixel(670, 10) == marked.pixel(0, 0) && shown.pixel(709, 39) == marked.pixel(18, 19) &&
               shown.pixel(673, 13) == marked.pixel(1, 2);
    };
    const auto band = [](const QImage& shown) {
        // Outline from (100, 100) to (200, 150): on its four sides, not inside.
        const QRgb c = CVideoDraw::kBandColour;
        // Tests the middle of each side, away from the corners, and the centre, which tells an
        // outline from a filled rectangle.
        return shown.pixel(150, 100) == c && shown.pixel(150, 150) == c && shown.pixel(100, 125) == c &&
               shown.pixel(200, 125) == c && shown.pixel(150, 125) != c;
    };

    struct Case {
        const char* name;
        bool single;  // one target rectangle, else the list
        bool marking;
        QPoint second;
        bool wantBand, wantMarked;
    };
    // The button belongs to the single target and the marked sign to the list; the band appears in
    // either while the second corner is unset.
    const Case cases[] = {
        {"single target, marking off, band", true, false, {-1, -1}, true, false},
        {"single target, marking on, area marked", true, true, {200, 150}, false, false},
        {"list, area marked", false, false, {200, 150}, false, true},
        {"list, second corner unset", false, false, {-1, -1}, true, false},
    };
    const CellRect tile{0, 0, 360, 288};
    const OverlayInfo overlay = Overlay("", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One renderer serves all the cases and keeps its state between draws, so mode, mark and
        // targets are set anew each time.
        renderer.SetMarkingMode(c.marking);
        renderer.SetMark({100, 100}, c.second, {200, 150});
        renderer.SetTargets(&tile, 1);
        // A null target makes the renderer fall back on the list given to SetTargets, so one tile
        // can exercise both paths.
        renderer.DrawMono(picture.data(), PictureFormat{kW, 576, 8}, c.single ? &tile : nullptr, &overlay, 0);
        const QImage shown = renderer.LastPicture();
        const QImage& wantButton = c.marking ? buttonOn : button;
        // The button sits in row 1 and ends at column 718, one column short of the right edge.
        // Marking mode picks which of the two images is expected, and the list cases must not show
        // it.
        EXPECT_EQ(holds(shown, wantButton, QPoint(719 - wantButton.width(), 1)), c.single);
        EXPECT_EQ(band(shown), c.wantBand);
        EXPECT_EQ(holdsMarked(shown), c.wantMarked);
    }
}

// --- presenting ----------------------------------------------------------------------------------

// A picture decoded at half size for a tile half the picture's size looks as the whole picture
// drawn into that tile: the same pixels within rounding, and the caption, time and notice in the
// same place and size.
TEST(RendererReduced, AHalfSizePictureInItsTileLooksAsTheWholeOne) {
    constexpr int kTileW = 360, kTileH = 288;
    // Shrunk by 2 on each side, the tile is 360 x 288: the reduced picture fits it pixel for pixel
    // while the whole one is scaled down by two.
    const CellRect tile{0, 0, kTileW + 4, kTileH + 4};
    OverlayInfo overlay;
    std::strncpy(overlay.text.data(), "Склад 2", overlay.text.size() - 1);
    overlay.frame = 12345;
    std::strncpy(overlay.notice.data(), "no recording", overlay.notice.size() - 1);
    for (const std::int16_t bitCount : {std::int16_t{24}, std::int16_t{8}}) {
        SCOPED_TRACE(bitCount);
        const int channels = bitCount / 8;
        Bytes whole(static_cast<std::size_t>(kW) * 576 * channels);
        for (int y = 0; y < 576; ++y) {
            for (int x = 0; x < kW; ++x) {
                for (int c = 0; c < channels; ++c) {
                    // Neighbouring pixels are nearly equal, since x / 3 and y / 2 move slowly, so
                    // averaging four of them stays close to picking one. The factor c + 1 gives
                    // each channel its own slope.
                    whole[static_cast<std::size_t>((y * kW + x) * channels + c)] =
                        static_cast<std::uint8_t>((x / 3 + y / 2 * (c + 1)) % 256);
                }
            }
        }
        // The reduced picture is what the codec gives: each pixel the average of the four it covers.
        Bytes half(static_cast<std::size_t>(kTileW) * kTileH * 4);
        // The reduced picture has four bytes per pixel even when the source is grey.
        for (int y = 0; y < kTileH; ++y) {
            for (int x = 0; x < kTileW; ++x) {
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int d = 0; d < 4; ++d) {
                        // d runs over the 2 x 2 block: d / 2 is the row and d % 2 the column, so d
                        // = 3 is the lower right pixel. A grey source has one channel, which is
                        // read for all three colours.
                        sum += whole[static_cast<std::size_t>(
                            ((2 * y + d / 2) * kW + 2 * x + d % 2) * channels + (channels == 1 ? 0 : c))];
                    }
                    half[static_cast<std::size_t>((y * kTileW + x) * 4 + c)] =
                        static_cast<std::uint8_t>(sum / 4);
                }
                half[static_cast<std::size_t>((y * kTileW + x) * 4 + 3)] = 0xFF;
            }
        }
        VideoSurface fullSurface{QSize(kTileW + 4, kTileH + 4)}, halfSurface{QSize(kTileW + 4, kTileH + 4)};
        // Both renderers are set up alike, so differences can come only from the picture each is
        // given.
        CVideoDraw fullRenderer{&fullSurface, 0, 0, kW, 576}, halfRenderer{&halfSurface, 0, 0, kW, 576};
        if (channels == 3) {
            fullRenderer.DrawColor(whole.data(), PictureFormat{kW, 576, 24}, &tile, &overlay);
        } else {
            fullRenderer.DrawMono(whole.data(), PictureFormat{kW, 576, 8}, &tile, &overlay, 0);
        }
        // The bit count remains that of the source, 24 or 8, though the buffer has four bytes per
        // pixel; the final 2 is the reduction, 720 / 360.
        halfRenderer.DrawScaled(half.data(), PictureFormat{kTileW, kTileH, bitCount, 2}, &tile, &overlay);

        const QImage a = fullSurface.Snapshot(), b = halfSurface.Snapshot();
        long long difference = 0;
        QRect textA, textB;
        // Only the shrunk tile is compared; the 2-pixel frame around it is not drawn and was not
        // filled here.
        for (int y = 2; y < kTileH + 2; ++y) {
            for (int x = 2; x < kTileW + 2; ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                difference += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                              std::abs(qBlue(p) - qBlue(q));
                // Uniting with an empty rectangle gives the other one, so each box grows from
                // nothing to the bounds of the text pixels.
                if (p == CVideoDraw::kTextColour) textA |= QRect(x, y, 1, 1);
                if (q == CVideoDraw::kTextColour) textB |= QRect(x, y, 1, 1);
            }
        }
        // The mean difference per channel and pixel, on a scale of 255. A mean tolerates single
        // large jumps where the pattern wraps from 255 to 0, which no averaging reproduces.
        EXPECT_LT(static_cast<double>(difference) / (kTileW * kTileH * 3), 6.0);
        // Two empty boxes would have equal edges, so text missing from both pictures has to be
        // caught first.
        ASSERT_FALSE(textA.isEmpty());
        ASSERT_FALSE(textB.isEmpty());
        for (const auto& [from, to] : {std::pair{textA.left(), textB.left()},
                                       {textA.top(), textB.top()},
                                       {textA.right(), textB.right()},
                                       {textA.bottom(), textB.bottom()}}) {
            EXPECT_NEAR(from, to, 3);
        }
    }
}

TEST(RendererPresent, TilesShrunkClippedAndReported) {
    struct Case {
        const char* name;
        // Left empty, it turns into a null pointer for the draw, which then takes its tiles from
        // the list.
        std::optional<CellRect> target;
        std::vector<CellRect> list;
        std::vector<QRect> drawn;  // and reported to the listener, in this order
    };
    // CellRect gives edges, QRect a size: 100 to 300 becomes left 102 and width 196. The tile
    // ending at 800 x 650 is shrunk first, then cut at 720 x 576, leaving 118 x 74. In the list a
    // left of 0 or below skips the entry, while a single target with left 0 is drawn. A width of 4
    // leaves nothing after shrinking.
    const Case cases[] = {
        {"one target, 2 pixels free on every side",
         CellRect{100, 100, 300, 260},
         {},
         {QRect(102, 102, 196, 156)}},
        {"the whole surface from left 0", CellRect{0, 0, 720, 576}, {}, {QRect(2, 2, 716, 572)}},
        {"list: set, unset left, left 0, past the edge",
         std::nullopt,
         {{10, 10, 110, 90}, {-1, 100, 200, 200}, {0, 300, 100, 400}, {600, 500, 800, 650}},
         {QRect(12, 12, 96, 76), QRect(602, 502, 118, 74)}},
        {"too small to keep anything", CellRect{50, 50, 54, 60}, {}, {}},
        {"outside the surface", CellRect{800, 0, 900, 100}, {}, {}},
    };
    const Bytes picture = Grey(576, 0x80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoSurface surface(QSize(720, 576));
        FillSurface(surface, kMarker);
        Recorder recorder;
        surface.SetListener(&recorder);
        CVideoDraw renderer(&surface, 0, 0, 720, 576);
        renderer.SetTargets(c.list.data(), static_cast<int>(c.list.size()));
        renderer.DrawMono(picture.data(), PictureFormat{kW, 576, 8}, c.target ? &*c.target : nullptr, nullptr,
                          0);
        // Compares the order too, and an empty expectation means that no report may be sent at
        // all.
        EXPECT_EQ(recorder.Areas(), c.drawn);
        EXPECT_TRUE(SurfaceShows(surface, c.drawn, qRgb(0x80, 0x80, 0x80)));
    }
}

// --- threads and failure -------------------------------------------------------------------------

// Holds the first draw inside its present step, where the renderer is still busy.
class BlockingListener : public VideoSurfaceListener {
  public:
    void SurfaceChanged(const QRect&) override {
        // fetch_add hands the value 0 to one caller only, so the promise is set and the future
        // taken a single time, as both would throw on a repeat. Later draws pass straight through.
        if (calls_.fetch_add(1) == 0) {
            entered_.set_value();
            // Blocks the drawing thread itself. A Release that comes before this wait is not lost,
            // because the promise keeps its state.
            release_.get_future().wait();
        }
    }
    // May be called once per listener: a promise gives out its future a single time.
    std::future<void> Entered() { return entered_.get_future(); }
    void Release() { release_.set_value(); }
    int Calls() const { return calls_.load(); }

  private:
    std::atomic<int> calls_{0};
    std::promise<void> entered_, release_;
};

TEST(RendererBusy, DrawDuringAnotherDrawIsDropped) {
    VideoSurface surface(QSize(720, 576));
    FillSurface(surface, kMarker);
    BlockingListener listener;
    surface.SetListener(&listener);
    CVideoDraw renderer(&surface, 0, 0, 720, 576);
    const Bytes dark = Grey(576, 0x10), light = Grey(576, 0xE0);
    // The halves do not overlap, so (540, 144) can change only through a draw into the right one
    // and (180, 144) only through one into the left.
    const CellRect left{0, 0, 360, 288}, right{360, 0, 720, 288};
    const PictureFormat format{kW, 576, 8};

    std::future<void> entered = listener.Entered();
    // Runs on its own thread because the listener keeps this call from returning until Release.
    std::thread first([&] { renderer.DrawMono(dark.data(), format, &left, nullptr, 0); });
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // The first draw is still in progress: the second returns at once and leaves no trace.
    auto second =
        std::async(std::launch::async, [&] { renderer.DrawMono(light.data(), format, &right, nullptr, 0); });
    // The limited wait turns a draw that queues behind the first into a failure instead of a hang.
    // The result is checked with EXPECT, since leaving the test at this point would skip Release.
    const bool returned = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the second draw waited for the first";
    // Read while the first draw is still held in its listener, so this also needs the surface to
    // be unlocked while it reports a change.
    EXPECT_EQ(surface.Pixel(540, 144), kMarker);
    EXPECT_EQ(listener.Calls(), 1);
    listener.Release();
    first.join();
    second.wait();

    // Once the first is done the renderer draws again.
    renderer.DrawMono(light.data(), format, &right, nullptr, 0);
    EXPECT_EQ(surface.Pixel(540, 144), qRgb(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(surface.Pixel(180, 144), qRgb(0x10, 0x10, 0x10));
    // The listener was declared after the surface and is destroyed before it, so it is detached
    // while both still exist.
    surface.SetListener(nullptr);
}

TEST(RendererSurfaceless, SaysSoOnceAndNeverDraws) {
    ScriptedPrompts prompts;
    CVideoDraw renderer(nullptr, 0, 0, 720, 576, &prompts);
    EXPECT_FALSE(renderer.HasSurfaces());
    // The message comes from the constructor, before any draw is tried.
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Not Direct Create"});

    const Bytes picture(static_cast<std::size_t>(kW) * 576 * 3, 0x80);
    const CellRect tile{0, 0, 360, 288};
    const OverlayInfo overlay;
    // Covers both entry points and both ways of choosing tiles: the colour draw gets a target, the
    // grey one a null target and so the list.
    renderer.SetTargets(&tile, 1);
    renderer.DrawColor(picture.data(), PictureFormat{}, &tile, &overlay);
    renderer.DrawMono(picture.data(), PictureFormat{kW, 576, 8}, nullptr, &overlay, 1);
    EXPECT_TRUE(renderer.LastPicture().isNull());
    // Still a single message after two draws: they are ignored silently.
    EXPECT_EQ(prompts.Texts().size(), 1u);

    // Without a prompts object the constructor has to get through the same failure with no one to
    // report it to.
    CVideoDraw silent(nullptr, 0, 0, 720, 576);  // nobody to tell
    EXPECT_FALSE(silent.HasSurfaces());
}

}  // namespace
}  // namespace tovira
