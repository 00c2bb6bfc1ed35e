#pragma once
// The user-interface texts: 1000 entries whose numbers have fixed meanings (37 and 38 form the
// window text, 0 to 23 are month names, ...). Line k of the language file in use is entry k.

#include <array>
#include <string>
#include <string_view>

namespace tovira::ui {

class TextTable {
  public:
    static constexpr int kEntries = 1000;

    // An entry (UTF-8); empty for a number out of range or an entry the file did not fill.
    const std::string& Entry(int k) const;
    // Entry k, or `fallback` when the file left it empty (a language file older than the entry).
    std::string Text(int k, std::string_view fallback) const;
    // A fixed text of the program's message boxes (a message of the engine, a button's caption)
    // in this table's language: the entry that translates it, or the text itself when none does.
    std::string Reworded(const std::string& fixedText) const;
    void Set(int k, std::string text);
    void Clear();

    // The window text in local mode: entry 37, " - ", entry 38.
    std::string LocalWindowText() const;
    // The window text in network mode: entry 112, a blank and the server name in double quotes.
    std::string NetworkWindowText(const std::string& serverName) const;

  private:
    std::array<std::string, kEntries> entries_;
};

}  // namespace tovira::ui
