// Which paths the directory and file services serve: only what lies inside an archive root once
// '.', '..' and links are resolved, whatever the separators and the encoding.

#include <gtest/gtest.h>

#include <algorithm>

#include "ServedArchive.h"

namespace kalmortest {
namespace {

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class Paths : public ServedArchive {
  protected:
    void SetUp() override {
        ServedArchive::SetUp();
        Start();
    }
};

TEST_F(Paths, FilesOutsideTheRootsAreNeverOpened) {
    struct Case {
        std::string path;  // UTF-8; sent in Windows-1251
        bool served;
    };
    const std::string& r = world.root;
    const std::vector<Case> cases = {
        {big, true},
        {r + "/./data/../data/big.bin", true},
        {r + "\\data\\big.bin", true},
        {Backslashed(big), true},
        {r + "/Папка/файл.bin", true},
        {r + "/../outside/secret.txt", false},
        {Backslashed(r + "/../outside/secret.txt"), false},
        {r + "/data/../../outside/secret.txt", false},
        {r + "/link/secret.txt", false},   // a folder link leading out
        {r + "/filelink", false},          // a file link leading out
        {sibling + "/secret.txt", false},  // shares the root's name as a prefix
        {r + "2/secret.txt", false},
        {"/etc/passwd", false},
        {"data/big.bin", false},  // relative
        {r + "/data", false},     // a folder
        {r + "/data/missing.bin", false},
    };
    for (const Case& c : cases) {
        FileClient file(world.portFile);
        EXPECT_EQ(file.Open(CpText(c.path)), c.served ? 1 : 0) << c.path;
    }
}

TEST_F(Paths, FoldersOutsideTheRootsAreNeitherListedNorTested) {
    const std::string& r = world.root;
    struct Case {
        std::string folder;
        bool served;
    };
    const std::vector<Case> cases = {
        {r, true},
        {day + "/cam0/../cam0", true},
        {Backslashed(day + "/cam0"), true},
        {r + "/Папка", true},
        {r + "/..", false},
        {Backslashed(r + "/../outside"), false},
        {r + "/link", false},
        {sibling, false},
        {"/", false},
        {"cam0", false},
    };
    DirClient dir(world.portDir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto found = dir.FindFirst(CpText(c.folder + "/*.*"));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->first != -1, c.served);
        if (!c.served) {
            EXPECT_EQ(dir.lastEntryBytes, decltype(dir.lastEntryBytes){});
        }
        // A folder outside answers as an empty one; the camera folder inside has slots 0 and 719.
        const auto slots = dir.Slots(CpText(c.folder));
        ASSERT_TRUE(slots);
        if (!c.served) {
            EXPECT_EQ(*slots, Bytes(720, 0));
        }
    }
}

TEST_F(Paths, TheRootListingHidesWhatLeadsOut) {
    DirClient dir(world.portDir);
    std::vector<std::string> names;
    for (auto e = dir.FindFirst(world.root + "/*.*"); e && e->first != 0 && e->first != -1;
         e = dir.FindNext()) {
        names.push_back(e->second.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "15-01-2026", "data", CpText("Папка")}));
    // Nor can the root's parent be named by pattern.
    EXPECT_EQ(dir.FindFirst(world.root + "/..")->first, -1);
}

}  // namespace
}  // namespace kalmortest
