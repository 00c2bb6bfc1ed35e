#pragma once
// A player's folders for the UI tests: a home folder with a language file, a registry whose
// shared key points HomeDir at it and HomeDir1 at a small archive; and the main frame's usual
// first steps over them.

#include <gtest/gtest.h>

#include <QSize>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "MainFrame.h"
#include "TestSupport.h"
#include "engine/Storage.h"

namespace tovira::test {
using ui::CMainFrame;

// A language file of `lines` (UTF-8 here, Windows-1251 in the file), lines ending in CR LF.
inline void WriteLanguage(const std::string& path, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += *Cp1251::FromUtf8(line) + "\r\n";
    WriteBytes(path, bytes);
}

// Entries 0 .. 38 with the window text's two parts at 37 and 38.
inline std::vector<std::string> PlayerTexts(const std::string& first = "Tovira",
                                            const std::string& second = "Archive") {
    std::vector<std::string> lines;
    for (int k = 0; k < 37; ++k) lines.push_back("text " + std::to_string(k));
    lines.push_back(first);
    lines.push_back(second);
    return lines;
}

struct PlayerFolders {
    TempDir dir;
    std::string home = dir / "home/";
    std::string archive = dir / "archive";
    std::string registry = dir / "registry";

    explicit PlayerFolders(bool withLanguage = true) {
        if (withLanguage) WriteLanguage(home + "language/en.lng", PlayerTexts());
        WriteBytes(registry + "/HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex",
                   "HomeDir=" + home + "\nHomeDir1=" + archive + "\n");
        std::filesystem::create_directories(archive);
    }
    std::string Day(const std::string& date) const { return archive + "/" + date; }
};

// The window as start-up leaves it, `size` being its client area; false when it cannot be created.
inline bool StartFrame(CMainFrame& frame, QSize size = QSize(1000, 728)) {
    frame.resize(size);
    if (!frame.Create()) return false;
    frame.show();
    frame.FinishStartup();
    return true;
}

// `date` opened with camera 0 shown, as the day loading leaves it.
inline void OpenDayWithCamera0(CMainFrame& frame, const std::string& date) {
    CStorage& engine = frame.Storage();
    ASSERT_TRUE(engine.SelectDate(date));
    engine.AddCamera(0);
    engine.SetCameraShown(0, true);
    ASSERT_TRUE(engine.BuildSlotPresence(0));
    frame.SetShownCount(1);
    frame.SetDayLoaded(true);
}

// One cell over the whole grid, showing `camera`.
inline CMainFrame::LayoutChoice WholeGrid(int index = 0, int camera = 0) {
    CMainFrame::LayoutChoice choice;
    choice.index = index;
    for (auto& cell : choice.cells) cell = {CellRect{}, -1};
    choice.cells[0] = {CellRect{0, 0, 16, 12}, camera};
    return choice;
}

}  // namespace tovira::test
