#pragma once
// Which server paths a request may name: a path is served only when, with '.', '..' and every
// symbolic link resolved, it is an archive root or lies inside one, compared by whole components
// (the root /data/arc does not admit /data/arc2). Request paths are Windows-1251 bytes with '\'
// or '/' between components; they are converted before the file system sees them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::kalmor {

class PathGuard {
  public:
    // `roots` as the settings hold them (UTF-8); a root that does not resolve admits nothing.
    explicit PathGuard(const std::vector<std::string>& roots);

    // The resolved path of an existing folder, or file, inside the roots; nullopt otherwise.
    std::optional<std::string> Folder(std::string_view requestPath) const;
    std::optional<std::string> File(std::string_view requestPath) const;
    // Same for a path that is already in local form (UTF-8, '/').
    std::optional<std::string> LocalFolder(const std::string& localPath) const;

    // An entry listed in a folder that passed the guard: false when it is a link leading out.
    bool EntryStaysInside(const std::string& folder, const std::string& name) const;
    bool IsRoot(const std::string& resolved) const;

    // UTF-8 with '/' as the only separator.
    static std::string LocalForm(std::string_view requestPath);

  private:
    std::optional<std::string> ResolveInside(const std::string& localPath) const;
    bool Inside(const std::string& resolved) const;

    std::vector<std::string> roots_;  // resolved
};

}  // namespace tovira::kalmor
