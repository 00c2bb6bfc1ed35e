// The language files installed with the player: Windows-1251 lines ended by CR LF (the loader
// drops the character before each line feed), the language code in the first two characters of
// the name, and the same entries in every language.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tovira
