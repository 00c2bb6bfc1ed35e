// The language files installed with the player: Windows-1251 lines ended by CR LF (the loader
// drops the character before each line feed), the language code in the first two characters of
// the name, and the same entries in every language; and the generator that writes them with the
// entries' names (TextId.h), whose check fails when the three drift apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "TestSupport.h"

namespace tovira {
namespace {

// The entries of one file, decoded; empty when a line does not end in CR LF.
std::vector<std::string> Entries(const std::string& bytes) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        if (lf == std::string::npos || lf == start || bytes[lf - 1] != '\r') return {};
        const std::string line = bytes.substr(start, lf - 1 - start);
        if (line.find('\r') != std::string::npos) return {};
        entries.push_back(Cp1251::ToUtf8(line));
        start = lf + 1;
    }
    return entries;
}

TEST(ShippedLanguageTest, FilesHoldEveryEntryAsCrLfLinesOfWindows1251) {
    struct Case {
        const char* file;
        const char* cancel;      // entry 43
        const char* memoryUnit;  // entry 547
        const char* ownName;     // entry 549, how the language button's list names the file
    } cases[] = {
        {"ru-russian.lng", "Отмена", " КБ", "Русский"},
        {"en-english.lng", "Cancel", " KB", "English"},
    };
    std::vector<std::vector<std::string>> languages;
    for (const Case& c : cases) {
        const std::vector<std::string> entries =
            Entries(test::ReadBytes(std::string(TOVIRA_LANGUAGE_DIR "/") + c.file));
        ASSERT_GE(entries.size(), 800u) << c.file;  // the export format's lines last
        EXPECT_FALSE(entries[750].empty()) << c.file << ": the motion search command";
        EXPECT_FALSE(entries[700].empty()) << c.file << ": the line of a tile without a recording";
        EXPECT_FALSE(entries[750].empty()) << c.file << ": the motion search command";
        EXPECT_EQ(entries[43], c.cancel) << c.file;
        EXPECT_EQ(entries[547], c.memoryUnit) << c.file;
        EXPECT_EQ(entries[549], c.ownName) << c.file;
        EXPECT_FALSE(entries[0].empty()) << c.file << ": the first month name is line 0";
        languages.push_back(entries);
    }
    // An entry that one language words and the other leaves out would show an empty text.
    for (std::size_t k = 0; k < languages[0].size(); ++k) {
        if (k == 25 || k == 26) continue;  // the year suffix of Russian dates has no English counterpart
        EXPECT_EQ(languages[0][k].empty(), languages[1][k].empty()) << "entry " << k;
    }
    // Nothing of the English file is Russian (Cyrillic is two bytes in UTF-8, led by D0 to D3).
    for (std::size_t k = 0; k < languages[1].size(); ++k) {
        for (const char c : languages[1][k]) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_FALSE(byte >= 0xD0 && byte <= 0xD3) << "entry " << k << ": " << languages[1][k];
        }
    }
}

// make_language_files.py --check in `folder`, standard error in the output.
test::RunResult CheckGeneratedFiles(const std::string& folder) {
    return test::RunShell(
        test::Quote(TOVIRA_PYTHON) + " " + test::Quote(folder + "/make_language_files.py") + " --check",
        "&1");
}

TEST(ShippedLanguageTest, GeneratorCheckNamesEachFileThatDriftedFromItsTable) {
    const test::RunResult tree = CheckGeneratedFiles(TOVIRA_LANGUAGE_DIR);
    EXPECT_EQ(tree.status, 0) << tree.out;
    EXPECT_EQ(tree.out, "");

    const std::string generated[] = {"ru-russian.lng", "en-english.lng", "TextId.h"};
    struct Case {
        const char* what;
        const char* file;               // changed in a copy of the folder
        const char* from;               // its first occurrence is replaced
        std::optional<std::string> to;  // none: the file is removed
        const char* named;              // the one file the check names
    } cases[] = {
        {"an entry renumbered in the header", "TextId.h", "SelectAllCameras = 35,", "SelectAllCameras = 36,",
         "TextId.h"},
        {"a line of a language file edited by hand", "ru-russian.lng", "\r\n", "x\r\n", "ru-russian.lng"},
        {"a language file missing", "en-english.lng", "", std::nullopt, "en-english.lng"},
        {"a text changed in the table without a run", "make_language_files.py", "\"Select all\"",
         "\"Select every\"", "en-english.lng"},
        {"a name changed in the table without a run", "make_language_files.py", "\"SelectAllCameras\"",
         "\"SelectEveryCamera\"", "TextId.h"},
    };
    for (const Case& c : cases) {
        test::TempDir copy;
        std::filesystem::copy(TOVIRA_LANGUAGE_DIR, copy.path(), std::filesystem::copy_options::recursive);
        if (c.to) {
            std::string bytes = test::ReadBytes(copy / c.file);
            const std::size_t at = bytes.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.what;
            test::WriteBytes(copy / c.file, bytes.replace(at, std::string(c.from).size(), *c.to));
        } else {
            std::filesystem::remove(copy / c.file);
        }
        const test::RunResult result = CheckGeneratedFiles(copy.str());
        EXPECT_NE(result.status, 0) << c.what;
        for (const std::string& name : generated) {
            EXPECT_EQ(result.out.find(name) != std::string::npos, name == c.named)
                << c.what << ": " << result.out;
        }
    }
}

}  // namespace
}  // namespace tovira
