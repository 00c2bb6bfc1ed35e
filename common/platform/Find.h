#pragma once
// File search in the manner the archive expects: a folder and a name pattern ("*.*", "*.vid",
// or a plain name); "." and ".." come first when they match, names match without regard to case.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::platform {

struct FindEntry {
    std::string name;  // the last path component, as the file system spells it
    bool isFolder = false;
    std::uint64_t size = 0;
    // Seconds since 1970-01-01 UTC, with the nanoseconds beside them.
    std::int64_t accessSec = 0, writeSec = 0, changeSec = 0;
    std::int64_t accessNsec = 0, writeNsec = 0, changeNsec = 0;
};

// Splits "dir/pattern" at the last '/' (or '\'); a pattern without a folder searches ".".
struct SearchPattern {
    std::string folder;
    std::string pattern;
};
SearchPattern SplitPattern(std::string_view pathPattern);

// True when `name` matches `pattern` without regard to ASCII case; "*.*" matches every name.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// An open search reads the folder as it goes: it holds one entry, however large the folder.
class FindFile {
  public:
    FindFile();
    ~FindFile();
    FindFile(const FindFile&) = delete;
    FindFile& operator=(const FindFile&) = delete;

    // Searches `pathPattern`; false when nothing matches or the folder cannot be listed.
    bool First(std::string_view pathPattern);
    bool Next();
    // The current match; an empty entry when the search found nothing.
    const FindEntry& Entry() const;
    void Close();

  private:
    struct Listing;
    std::unique_ptr<Listing> listing_;
    FindEntry entry_;
};

// What a folder's entry is, told by the entry itself where it can be, else by a stat.
struct FolderItem {
    std::string_view name;
    bool isFolder = false;
    bool isLink = false;  // a symbolic link: isFolder tells what it leads to
};
// Calls `visit` for each entry of `folder` but "." and "..", in the system's order, until it
// returns false. Entries that vanish meanwhile and dangling links are left out. False when the
// folder cannot be listed.
bool VisitFolder(const std::string& folder, const std::function<bool(const FolderItem&)>& visit);

// True when at least one entry matches `pathPattern`. A pattern without wildcards that names an
// existing entry exactly is answered by one stat, not a listing.
bool Exists(std::string_view pathPattern);
// True when `path` names a folder.
bool IsFolder(std::string_view path);

}  // namespace tovira::platform
