/*
 * Guards shared files with flock on a separate lock file and replaces file contents through a
 * temporary file and a rename. Both paths use Apply to give a new file its owner, group and mode.
 * A lock lives exactly as long as its descriptor: the constructor keeps it open only when the lock
 * was obtained, and the destructor closes it.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace tovira::platform {
namespace {

constexpr mode_t kPermissionBits = 07777;

// Gives an open file `access`; false when the owner, group or mode could not be set.
bool Apply(int fd, const FileAccess& access) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // An owner or group that already matches is not changed, so an unprivileged process can pass
    // as long as nothing differs.
    const bool ownerKept = access.owner == static_cast<uid_t>(-1) || access.owner == st.st_uid;
    const bool groupKept = access.group == static_cast<gid_t>(-1) || access.group == st.st_gid;
    // Before the mode: a change of owner clears the set-ID bits.
    if ((!ownerKept || !groupKept) && ::fchown(fd, access.owner, access.group) != 0) return false;
    return ::fchmod(fd, access.mode & kPermissionBits) == 0;
}

}  // namespace

// On failure errno still holds the reason from stat, which ReplaceFileAtomically reads to tell a
// missing file from one it cannot examine.
std::optional<FileAccess> AccessOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileAccess{st.st_mode & kPermissionBits, st.st_uid, st.st_gid};
}

FileLock::FileLock(const std::string& lockPath, Kind kind, std::chrono::milliseconds wait,
                   const std::optional<FileAccess>& access) {
    const mode_t mode = access ? access->mode & kPermissionBits : 0644;
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ < 0)
        fd_ = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);  // a reader without write access
    if (fd_ < 0) return;
    // Also mends a lock file made before it followed its key; only its owner or root can.
    if (access) Apply(fd_, *access);

    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // LOCK_NB keeps the call from blocking, so the deadline can be honoured. The first try
        // comes before any time check, so even a wait of 0 can obtain a free lock.
        if (::flock(fd_, (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            timedOut_ = true;
            break;
        }
        // Pauses run 1, 2, 4, 8, 16 and then 20 ms, each cut to the time left before the deadline.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    ::close(fd_);
    fd_ = -1;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

bool ReplaceFileAtomically(const std::string& path, std::string_view contents, const FileAccess& forNewFile) {
    // In the same folder as `path`, because rename cannot move a file across file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const std::optional<FileAccess> existing = AccessOf(path);
    // Access is set before any contents are written. Until then mkostemp's owner-only mode
    // applies, so the data never sits in a file open to more users than intended.
    bool ok = (existing || errno == ENOENT) && Apply(fd, existing.value_or(forNewFile));
    std::size_t done = 0;
    while (ok && done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so the name does not come to point at data that has not been
    // written out.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even after an earlier failure; its own error also stops
    // the rename.
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace tovira::platform
