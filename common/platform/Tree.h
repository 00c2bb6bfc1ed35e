#pragma once
// Deleting and renaming files, and deleting folder trees.

#include <string>

namespace tovira::platform {

// Deletes one file; a symbolic link is deleted itself, never its target.
bool DeleteFile(const std::string& path);

// Renames `from` over `to` in one step: a reader sees the old file or the new one, never a part.
bool RenameFile(const std::string& from, const std::string& to);

// Creates `path` and every missing folder above it; existing folders are not an error.
bool MakeFolders(const std::string& path);

// Deletes everything inside `folder`, and `folder` itself when `removeItself`. Links inside are
// deleted as links and never followed, so nothing outside the tree is touched. Every entry is
// tried even after a failure; true only when every deletion succeeded (false for a folder that
// cannot be opened).
bool DeleteTree(const std::string& folder, bool removeItself);
// The same for a folder whose own name came from a listing: when `folder` itself is a link it is
// not followed and nothing is deleted (false).
bool DeleteTreeNoFollow(const std::string& folder, bool removeItself);

}  // namespace tovira::platform
