/*
 * Finds the language files of a folder and decodes one into a text table. Scan fixes the order
 * that Load's index refers to, so an index is good only until the next Scan. Load passes through
 * LoadFile to Parse, which fills a table of its own and hands it over only after a read without
 * error.
 */
#include "LanguageFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Cp1251.h"

namespace tovira::ui {

void LanguageFiles::Scan(const std::string& folder) {
    folder_ = folder;
    names_.clear();
    std::error_code ec;
    std::vector<std::string> found;
    // The error_code forms do not throw for a missing or unreadable folder: the list simply ends.
    // Entries have their own error variable, so one bad file is skipped without ending the loop.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (it->is_directory(entryError)) continue;
        const auto size = it->file_size(entryError);
        if (entryError || size == 0) continue;
        found.push_back(it->path().filename().string());
    }
    // The folder lists in no particular order; by name, the offer is the same on every start.
    std::sort(found.begin(), found.end());
    if (found.size() > static_cast<std::size_t>(kMaxFiles)) found.resize(kMaxFiles);
    names_ = std::move(found);
    ownNames_.clear();
    for (const std::string& name : names_) {
        TextTable table;
        const bool read = LoadFile((std::filesystem::path(folder) / name).string(), table);
        // A file that cannot be read still gets an entry, so ownNames_ and names_ keep the same
        // indexes.
        ownNames_.push_back(
            read && !table.Entry(TextId::LanguageName).empty() ? table.Entry(TextId::LanguageName) : name);
    }
}

bool LanguageFiles::Load(int i, TextTable& table) {
    if (i < 0 || i >= Count()) return false;
    const std::string& name = names_[static_cast<std::size_t>(i)];
    if (!LoadFile((std::filesystem::path(folder_) / name).string(), table)) return false;
    // Set only after a successful read, so a failed load leaves the language in use as it was.
    current_ = i;
    code_ = name.substr(0, 2);
    return true;
}

bool LanguageFiles::LoadFile(const std::string& path, TextTable& table) {
    std::ifstream in(path, std::ios::binary);
    return in && Parse(in, table);
}

bool LanguageFiles::Parse(std::istream& in, TextTable& table) {
    auto loaded = std::make_unique<TextTable>();
    int entry = 0;
    std::string line;  // Windows-1251 bytes of the current entry, across chunks
    char chunk[kChunkBytes];
    while (entry < TextTable::kEntries) {
        in.read(chunk, static_cast<std::streamsize>(sizeof chunk));
        // The last chunk is usually short and puts the stream in a failed state, but gcount still
        // tells how many bytes arrived.
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        for (std::size_t p = 0; p < got && entry < TextTable::kEntries; ++p) {
            if (chunk[p] != '\n') {
                // A runaway line (a file that is no language file) cannot take all memory.
                if (line.size() < kMaxLineBytes) line += chunk[p];
                continue;
            }
            // The CR is removed when the LF arrives, so a pair split between two chunks is handled
            // too.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            loaded->Set(entry++, Cp1251::ToUtf8(line));
            line.clear();
        }
    }
    if (in.bad()) return false;
    // A last line without a line end still counts as an entry.
    if (entry < TextTable::kEntries && !line.empty()) {
        if (line.back() == '\r') line.pop_back();
        loaded->Set(entry, Cp1251::ToUtf8(line));
    }
    table = *loaded;
    return true;
}

}  // namespace tovira::ui
