#include "TextTable.h"

namespace tovira::ui {

const std::string& TextTable::Entry(int k) const {
    static const std::string kEmpty;
    if (k < 0 || k >= kEntries) return kEmpty;
    return entries_[static_cast<std::size_t>(k)];
}

void TextTable::Set(int k, std::string text) {
    if (k < 0 || k >= kEntries) return;
    entries_[static_cast<std::size_t>(k)] = std::move(text);
}

void TextTable::Clear() {
    for (std::string& entry : entries_) entry.clear();
}

std::string TextTable::LocalWindowText() const {
    return Entry(37) + " - " + Entry(38);
}

std::string TextTable::NetworkWindowText(const std::string& serverName) const {
    return Entry(112) + " \"" + serverName + "\"";
}

}  // namespace tovira::ui
