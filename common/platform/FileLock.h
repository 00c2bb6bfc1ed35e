#pragma once
// Advisory whole-file locks on a lock file, and the atomic replacement of a file's contents.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tovira::platform {

// The permission bits, owner and group a file is given; -1 leaves the owner or group as created.
struct FileAccess {
    mode_t mode = 0644;
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
};

// The access of an existing file (symbolic links followed); nullopt when it cannot be examined.
std::optional<FileAccess> AccessOf(const std::string& path);

class FileLock {
  public:
    enum class Kind { Shared, Exclusive };
    // Creates the lock file when missing and waits at most `wait` for the lock: anyone who can
    // open the file can hold it. With `access`, the lock file is given that access (best effort),
    // so it admits no one the file it guards keeps out.
    FileLock(const std::string& lockPath, Kind kind, std::chrono::milliseconds wait,
             const std::optional<FileAccess>& access = std::nullopt);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    bool Held() const { return fd_ >= 0; }
    // Not held because another held it for the whole wait (rather than because the lock file
    // could not be opened).
    bool TimedOut() const { return timedOut_; }

  private:
    int fd_ = -1;
    bool timedOut_ = false;
};

// Writes `contents` to a temporary file beside `path`, syncs it and renames it over `path`,
// so that a reader sees either the old or the new contents, never a mix. The new file keeps the
// mode, owner and group of the one it replaces, or gets `forNewFile` when there was none; false,
// with `path` untouched, when that access cannot be given.
bool ReplaceFileAtomically(const std::string& path, std::string_view contents,
                           const FileAccess& forNewFile = {});

}  // namespace tovira::platform
