/*
 * Wraps POSIX file calls behind one owned descriptor, where -1 means closed and makes each
 * operation fail instead of reaching the kernel. Open closes whatever was open before. The read
 * and write loops continue after short transfers and interrupted calls, so a caller sees a short
 * count only at the end of the file. ReadFileBytes puts Open, Length and Read together for small
 * whole files.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovira::platform {

File& File::operator=(File&& other) noexcept {
    // Without this test, assigning a file to itself would close it and lose the descriptor.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::Open(const std::string& path, Mode mode) {
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::WriteTruncate:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case Mode::WriteAppend:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
    }
    do {
        fd_ = ::open(path.c_str(), flags, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return false;
    struct stat st {};
    // Opening a folder read-only succeeds on POSIX and only a later read would fail, so it is
    // refused here. The write modes need no such test, as the kernel refuses them for a folder.
    if (mode == Mode::Read && (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) {
        Close();
        return false;
    }
    return true;
}

void File::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::int64_t File::Read(void* buffer, std::size_t count) {
    if (fd_ < 0) return -1;
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // An error after some bytes have arrived still gives -1; the buffer may be partly filled
        // and the position moved.
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t File::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) const {
    if (fd_ < 0) return -1;
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // The offset advances with `done`, because pread leaves the file position alone.
        const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool File::Write(const void* data, std::size_t count) {
    if (fd_ < 0) return false;
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying a write that makes no progress could loop
        // forever. Part of the data may already be in the file.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t File::Seek(std::int64_t offset, Origin origin) {
    if (fd_ < 0) return -1;
    const int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
    return ::lseek(fd_, static_cast<off_t>(offset), whence);
}

std::int64_t File::Length() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

bool File::Sync() {
    return fd_ >= 0 && ::fsync(fd_) == 0;
}

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit) {
    File file;
    if (!file.Open(path, File::Mode::Read)) return std::nullopt;
    const std::int64_t length = file.Length();
    // Sized to the file when that is below `limit`, otherwise to `limit`. A length of 0 also gets
    // the full limit, because some files, such as those in /proc, report 0 yet have contents.
    std::string bytes(
        length > 0 && static_cast<std::uint64_t>(length) < limit ? static_cast<std::size_t>(length) : limit,
        '\0');
    const std::int64_t n = file.Read(bytes.data(), bytes.size());
    if (n < 0) return std::nullopt;
    // The file may have shrunk since Length, so the count really read decides the final size.
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

}  // namespace tovira::platform
