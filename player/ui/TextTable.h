#pragma once
// The user-interface texts: 1000 entries whose numbers have fixed meanings, named by TextId
// (language/TextId.h, written with the language files). Line k of the language file in use is
// entry k.

#include <array>
#include <string>
#include <string_view>

#include "TextId.h"

namespace tovira::ui {

class TextTable {
  public:
    static constexpr int kEntries = 1000;

    // An entry (UTF-8); empty for a number out of range or an entry the file did not fill.
    const std::string& Entry(TextId id) const;
    // The entry, or `fallback` when the file left it empty (a language file older than the entry).
    std::string Text(TextId id, std::string_view fallback) const;
    // A fixed text of the program's message boxes (a message of the engine, a button's caption)
    // in this table's language: the entry that translates it, or the text itself when none does.
    std::string Reworded(const std::string& fixedText) const;
    // Line k of a language file; out of range is ignored.
    void Set(int k, std::string text);
    void Set(TextId id, std::string text) { Set(static_cast<int>(id), std::move(text)); }
    void Clear();

    // The window text in local mode: the program's name, " - ", the local archive's.
    std::string LocalWindowText() const;
    // The window text in network mode: the server's caption, a blank and its name in double quotes.
    std::string NetworkWindowText(const std::string& serverName) const;

  private:
    std::array<std::string, kEntries> entries_;
};

}  // namespace tovira::ui
