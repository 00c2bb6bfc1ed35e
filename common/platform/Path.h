#pragma once
// Path resolution for deciding what a path really names.

#include <sys/types.h>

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

// Where a user other than the file's owner and `trusted` could change the file at `path`: the
// file itself (links followed), or a folder holding it or a link to it, which lets it be
// replaced. nullopt when nowhere, and when there is no such file. A group counts when anyone
// else belongs to it, or when its members cannot be told; a sticky folder lets no one replace
// another's file.
std::optional<std::string> ChangeableByOthers(const std::string& path, uid_t trusted);

}  // namespace tovira::platform
