#include "PlayerHome.h"

#include <QDate>
#include <cmath>
#include <filesystem>

#include "ArchiveFormat.h"
#include "settings/FrameSettings.h"
#include "settings/ViewLayouts.h"

namespace tovira::demo {

namespace {

constexpr int kGridWidth = 16, kGridHeight = 12;  // layout grid units of the video area

// Tiles in rows of equal cells, as square as the count allows.
ui::ViewLayouts::Layout GridLayout(int tiles) {
    ui::ViewLayouts::Layout layout = ui::ViewLayouts::FreeLayout();
    const int columns = static_cast<int>(std::ceil(std::sqrt(tiles)));
    const int rows = (tiles + columns - 1) / columns;
    for (int i = 0; i < tiles; ++i) {
        const int c = i % columns, r = i / columns;
        layout[static_cast<std::size_t>(i)] = {kGridWidth * c / columns, kGridHeight * r / rows,
                                               kGridWidth * (c + 1) / columns, kGridHeight * (r + 1) / rows};
    }
    return layout;
}

}  // namespace

bool WritePlayerHome(const std::string& home, const std::string& date, int cameras, std::string& error) {
    const auto day = archive::ParseDateName(date);
    if (!day || cameras < 1 || cameras > ui::FrameSettings::kCells) {
        error = "no demo day or camera count for the player's settings";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(home, ec);

    const ui::ViewLayouts::Layout tiles = GridLayout(cameras);
    ui::ViewLayouts layouts;
    layouts.Add(tiles, "View");
    const std::string layoutsPath = (std::filesystem::path(home) / ui::ViewLayouts::kName).string();
    if (!layouts.Write(layoutsPath)) {
        error = "cannot write " + layoutsPath;
        return false;
    }

    ui::FrameSettings settings;
    settings.layout = 0;
    for (int i = 0; i < cameras; ++i) {
        settings.cells[static_cast<std::size_t>(i)] = {tiles[static_cast<std::size_t>(i)], i};
    }
    settings.columnExpanded = true;
    // The calendar keeps a day as its cell in the month's grid (Monday first) and the grid's
    // first cell, the weekday of the 1st.
    const int firstCell = QDate(day->year, day->month, 1).dayOfWeek();
    settings.calendar = {day->day + firstCell - 1, day->month, day->year, firstCell};
    const std::string settingsPath = (std::filesystem::path(home) / ui::SettingsFile::kName).string();
    if (!ui::SettingsFile::Write(settingsPath, settings, ui::FrameSettings::kCells)) {
        error = "cannot write " + settingsPath;
        return false;
    }
    return true;
}

}  // namespace tovira::demo
