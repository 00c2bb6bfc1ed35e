#pragma once
// A player's folders for the UI tests: a home folder with a language file, a registry whose
// shared key points HomeDir at it and HomeDir1 at a small archive.

#include <string>
#include <vector>

#include "Cp1251.h"
#include "TestSupport.h"

namespace tovira::test {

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

}  // namespace tovira::test
