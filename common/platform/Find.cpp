/*
 * Searches folders by a path pattern in the manner of a find-first, find-next interface and lists
 * or tests single paths. First splits the pattern, opens the folder and loads the first match; the
 * caller reads Entry and then calls Next until it returns false. The open folder, the pattern and
 * the pending dot entries live in a Listing, whose presence marks a running search. VisitFolder
 * walks a folder without a pattern or full details, and Exists falls back on a search.
 */
#include "platform/Find.h"

#include <dirent.h>
#include <fcntl.h>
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
    // Folders report size 0, not the size of the directory file itself.
    entry.size = entry.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
    entry.accessSec = st.st_atim.tv_sec;
    entry.accessNsec = st.st_atim.tv_nsec;
    entry.writeSec = st.st_mtim.tv_sec;
    entry.writeNsec = st.st_mtim.tv_nsec;
    entry.changeSec = st.st_ctim.tv_sec;
    entry.changeNsec = st.st_ctim.tv_nsec;
    return entry;
}

bool HasWildcard(std::string_view pattern) {
    return pattern.find_first_of("*?[") != std::string_view::npos;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path.append(name);
    return path;
}

}  // namespace

SearchPattern SplitPattern(std::string_view pathPattern) {
    const auto cut = pathPattern.find_last_of("/\\");
    // "17.vid" gives {".", "17.vid"}, "/17.vid" gives {"/", "17.vid"}, and "a/" gives {"a", ""}.
    if (cut == std::string_view::npos) return {".", std::string(pathPattern)};
    return {cut == 0 ? std::string("/") : std::string(pathPattern.substr(0, cut)),
            std::string(pathPattern.substr(cut + 1))};
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    // "*.*" stands for every name, as on Windows; fnmatch alone would demand a dot and miss a name
    // such as "cam0".
    if (pattern == "*.*" || pattern == "*") return true;
    // The views are copied because fnmatch needs zero-terminated strings. Case is ignored, so
    // "*.IDX" finds "17.idx".
    return fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), FNM_CASEFOLD) == 0;
}

struct FindFile::Listing {
    std::unique_ptr<DIR, DirCloser> dir;
    std::string pattern;
    // "." and ".." come first: they are given before the listing, which then skips them.
    std::vector<FindEntry> dots;
};

FindFile::FindFile() = default;
FindFile::~FindFile() = default;

bool FindFile::First(std::string_view pathPattern) {
    Close();
    const SearchPattern search = SplitPattern(pathPattern);
    // A pattern that ends in a separator names nothing to search for.
    if (search.pattern.empty()) return false;
    auto listing = std::make_unique<Listing>();
    listing->dir.reset(opendir(search.folder.c_str()));
    if (!listing->dir) return false;
    listing->pattern = search.pattern;
    // This descriptor belongs to the DIR and must not be closed separately.
    const int folderFd = dirfd(listing->dir.get());
    // Stored in reverse, since Next takes from the back: "." is given out before "..".
    for (const char* dot : {"..", "."}) {
        struct stat st {};
        if (MatchesPattern(search.pattern, dot) && fstatat(folderFd, dot, &st, 0) == 0) {
            listing->dots.push_back(EntryFromStat(dot, st));
        }
    }
    listing_ = std::move(listing);
    // Next loads the first match into entry_; if there is none, Close also clears the entry.
    if (Next()) return true;
    Close();
    return false;
}

const FindEntry& FindFile::Entry() const {
    return entry_;
}

bool FindFile::Next() {
    if (!listing_) return false;
    if (!listing_->dots.empty()) {
        entry_ = std::move(listing_->dots.back());
        listing_->dots.pop_back();
        return true;
    }
    const int folderFd = dirfd(listing_->dir.get());
    while (const dirent* item = readdir(listing_->dir.get())) {
        const std::string_view name = item->d_name;
        // `name` points into readdir's own storage, which the next readdir may overwrite, so a
        // match is copied into entry_ first.
        if (name == "." || name == ".." || !MatchesPattern(listing_->pattern, name)) continue;
        struct stat st {};
        if (fstatat(folderFd, item->d_name, &st, 0) != 0) continue;  // vanished or a dangling link
        entry_ = EntryFromStat(std::string(name), st);
        return true;
    }
    // The last match stays readable after the end, as it was sent.
    listing_.reset();
    return false;
}

void FindFile::Close() {
    listing_.reset();
    entry_ = FindEntry();
}

// False means only that the folder could not be opened; a `visit` that returns false ends the walk
// early, and the result is still true.
bool VisitFolder(const std::string& folder, const std::function<bool(const FolderItem&)>& visit) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return false;
    const int folderFd = dirfd(dir.get());
    while (const dirent* item = readdir(dir.get())) {
        FolderItem found{item->d_name};
        if (found.name == "." || found.name == "..") continue;
        // The type given by readdir saves a stat call for plain files and folders.
        if (item->d_type == DT_DIR || item->d_type == DT_REG) {
            found.isFolder = item->d_type == DT_DIR;
        } else {
            // A link, or a file system that does not record the type: as a search would see it.
            struct stat st {};
            if (fstatat(folderFd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            found.isLink = S_ISLNK(st.st_mode);
            // A second look follows the link, so isFolder describes its target; a link whose
            // target is missing is left out.
            if (found.isLink && fstatat(folderFd, item->d_name, &st, 0) != 0) continue;
            found.isFolder = S_ISDIR(st.st_mode);
        }
        if (!visit(found)) break;
    }
    return true;
}

bool Exists(std::string_view pathPattern) {
    const SearchPattern search = SplitPattern(pathPattern);
    // A plain name is looked up directly first. If that fails, the search below can still find it
    // in another letter case, which stat on a case-sensitive file system would miss.
    if (!HasWildcard(search.pattern)) {
        struct stat st {};
        if (stat(JoinPath(search.folder, search.pattern).c_str(), &st) == 0) return true;
    }
    FindFile find;
    return find.First(pathPattern);
}

// Follows symbolic links, so a link to a folder counts; a path that cannot be examined gives
// false.
bool IsFolder(std::string_view path) {
    struct stat st {};
    return stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tovira::platform
