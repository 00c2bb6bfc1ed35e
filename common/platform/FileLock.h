#pragma once
// Advisory whole-file locks on a lock file, and the atomic replacement of a file's contents.

#include <string>
#include <string_view>

namespace tovira::platform {

class FileLock {
public:
    enum class Kind { Shared, Exclusive };
    // Creates the lock file when missing and blocks until the lock is held.
    FileLock(const std::string& lockPath, Kind kind);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Writes `contents` to a temporary file beside `path`, syncs it and renames it over `path`,
// so that a reader sees either the old or the new contents, never a mix.
bool ReplaceFileAtomically(const std::string& path, std::string_view contents);

}  // namespace tovira::platform
