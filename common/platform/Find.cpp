#include "platform/Find.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <memory>

namespace tovira::platform {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

FindEntry EntryFromStat(std::string name, const struct stat& st) {
    FindEntry entry;
    entry.name = std::move(name);
    entry.isFolder = S_ISDIR(st.st_mode);
    entry.size = entry.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
    entry.accessSec = st.st_atim.tv_sec;
    entry.accessNsec = st.st_atim.tv_nsec;
    entry.writeSec = st.st_mtim.tv_sec;
    entry.writeNsec = st.st_mtim.tv_nsec;
    entry.changeSec = st.st_ctim.tv_sec;
    entry.changeNsec = st.st_ctim.tv_nsec;
    return entry;
}

bool HasWildcard(std::string_view pattern) { return pattern.find_first_of("*?[") != std::string_view::npos; }

std::string JoinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path.append(name);
    return path;
}

}  // namespace

SearchPattern SplitPattern(std::string_view pathPattern) {
    const auto cut = pathPattern.find_last_of("/\\");
    if (cut == std::string_view::npos) return {".", std::string(pathPattern)};
    return {cut == 0 ? std::string("/") : std::string(pathPattern.substr(0, cut)),
            std::string(pathPattern.substr(cut + 1))};
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*" || pattern == "*") return true;
    return fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), FNM_CASEFOLD) == 0;
}

bool FindFile::First(std::string_view pathPattern) {
    Close();
    const SearchPattern search = SplitPattern(pathPattern);
    if (search.pattern.empty()) return false;
    std::unique_ptr<DIR, DirCloser> dir(opendir(search.folder.c_str()));
    if (!dir) return false;
    std::vector<FindEntry> dots;
    const int folderFd = dirfd(dir.get());
    while (const dirent* item = readdir(dir.get())) {
        const std::string_view name = item->d_name;
        if (!MatchesPattern(search.pattern, name)) continue;
        struct stat st {};
        if (fstatat(folderFd, item->d_name, &st, 0) != 0) continue;  // vanished or a dangling link
        FindEntry entry = EntryFromStat(std::string(name), st);
        if (name == "." || name == "..") {
            dots.push_back(std::move(entry));
        } else {
            entries_.push_back(std::move(entry));
        }
    }
    if (dots.size() == 2 && dots[0].name == "..") std::swap(dots[0], dots[1]);
    entries_.insert(entries_.begin(), std::make_move_iterator(dots.begin()), std::make_move_iterator(dots.end()));
    return !entries_.empty();
}

const FindEntry& FindFile::Entry() const {
    static const FindEntry kNone;
    return index_ < entries_.size() ? entries_[index_] : kNone;
}

bool FindFile::Next() {
    if (index_ + 1 >= entries_.size()) return false;
    ++index_;
    return true;
}

void FindFile::Close() {
    entries_.clear();
    index_ = 0;
}

bool Exists(std::string_view pathPattern) {
    const SearchPattern search = SplitPattern(pathPattern);
    if (!HasWildcard(search.pattern)) {
        struct stat st {};
        if (stat(JoinPath(search.folder, search.pattern).c_str(), &st) == 0) return true;
    }
    FindFile find;
    return find.First(pathPattern);
}

bool IsFolder(std::string_view path) {
    struct stat st {};
    return stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tovira::platform
