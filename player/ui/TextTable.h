#pragma once
// The user-interface texts: 1000 entries whose numbers have fixed meanings (37 and 38 form the
// window text, 0 to 23 are month names, ...). Line k of the language file in use is entry k.

#include <array>
#include <string>

namespace tovira::ui {

class TextTable {
  public:
    static constexpr int kEntries = 1000;

    // An entry (UTF-8); empty for a number out of range or an entry the file did not fill.
    const std::string& Entry(int k) const;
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
