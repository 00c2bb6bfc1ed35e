#pragma once
// The language files of the home folder's "language" subfolder: Windows-1251 text whose line k
// (lines end in CR LF) is text-table entry k.

#include <istream>
#include <string>
#include <vector>

#include "TextTable.h"

namespace tovira::ui {

class LanguageFiles {
  public:
    static constexpr int kMaxFiles = 10;
    static constexpr std::size_t kChunkBytes = 510;
    static constexpr std::size_t kMaxLineBytes = 4096;  // the rest of a longer line is dropped

    // Lists `folder`: every entry that is no folder and not empty, by name, the first ten, and
    // reads the name each gives its language.
    void Scan(const std::string& folder);
    int Count() const { return static_cast<int>(names_.size()); }
    const std::string& Name(int i) const { return names_.at(static_cast<std::size_t>(i)); }
    // How file `i` names its language (TextId::LanguageName), or its file name when it does not.
    const std::string& OwnName(int i) const { return ownNames_.at(static_cast<std::size_t>(i)); }
    const std::vector<std::string>& Names() const { return names_; }

    // Fills `table` from file `i`: false, with the table unchanged, when there is no such file
    // or it cannot be read. Entries beyond the file's lines are empty.
    bool Load(int i, TextTable& table);
    // The two-letter code of the language in use: the first two characters of its file name.
    const std::string& Code() const { return code_; }
    int Current() const { return current_; }

    // Reads a language file into `table`; lines beyond the 1000th are ignored.
    static bool LoadFile(const std::string& path, TextTable& table);
    // The same from any stream, read in chunks of 510 bytes; false when it fails to read.
    static bool Parse(std::istream& in, TextTable& table);

  private:
    std::string folder_;
    std::vector<std::string> names_;
    std::vector<std::string> ownNames_;
    std::string code_ = "en";
    int current_ = -1;
};

}  // namespace tovira::ui
