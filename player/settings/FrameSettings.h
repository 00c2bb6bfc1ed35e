#pragma once
// The screen arrangement kept in "tovira.cfg" in the home folder: written whole at close, read
// at window creation. Little-endian, no header:
//   N (4)  layout index (4)  N x [rect left, top, right, bottom (4 x 4), cell camera (4)]
//   bottom height (4)  column expanded (1)  calendar selection (4 x 4)  fit to 5:4 (1)
//   language index (4)
// Settings the original layout has no field for ride in one more cell record past every channel,
// written only when one of them is set: a reader of the plain layout skips a record beyond its
// channels and finds every later field in its place. Its rect.left is kExtensionMark, rect.top
// the flags (bit 0 real-time playback), its camera -1.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "display/VideoDraw.h"

namespace tovira::ui {

struct FrameSettings {
    static constexpr int kCells = 20;
    struct Cell {
        CellRect rect;  // layout grid units; unset is (-1, -1, -1, -1)
        std::int32_t camera = -1;
        bool operator==(const Cell&) const = default;
    };

    std::int32_t layout = -1;  // chosen view layout, -1 none
    std::array<Cell, kCells> cells{};
    std::int32_t bottomHeight = 0;  // 0: a third of the usable height
    bool columnExpanded = false;
    std::array<std::int32_t, 4> calendar{-1, -1, -1, -1};  // cell, month, year, first cell
    bool fit54 = false;
    std::int32_t language = 0;
    bool realTime = false;  // positions follow the wall clock

    FrameSettings();
    bool operator==(const FrameSettings&) const = default;
};

class SettingsFile {
  public:
    static constexpr const char* kName = "tovira.cfg";
    static constexpr std::int32_t kExtensionMark = 0x54565258;  // "XRVT"

    // The file's bytes with N = `channels` cell records (cells beyond kCells are written unset).
    static std::string Encode(const FrameSettings& settings, int channels);
    // Nullopt for anything but a whole file: short, long, or a channel count that does not fit.
    // Records beyond kCells are skipped; values out of their range fall back to the default.
    static std::optional<FrameSettings> Decode(std::string_view bytes);

    // Defaults when the file is missing or not a whole settings file.
    static FrameSettings Read(const std::string& path);
    static bool Write(const std::string& path, const FrameSettings& settings, int channels);
};

}  // namespace tovira::ui
