#pragma once
// Path resolution for deciding what a path really names.

#include <optional>
#include <string>

namespace tovira::platform {

// The absolute path with '.', '..' and every symbolic link resolved; nullopt when some
// component does not exist or cannot be searched.
std::optional<std::string> ResolvePath(const std::string& path);

enum class EntryKind { Missing, File, Folder, Link, Other };
// What `path` itself is, without following a final symbolic link.
EntryKind KindOf(const std::string& path);

// True when `path` names a regular file (links followed).
bool IsRegularFile(const std::string& path);

}  // namespace tovira::platform
