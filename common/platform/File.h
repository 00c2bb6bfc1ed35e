#pragma once
// An owned file descriptor with the few operations the archive and the logs need.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tovira::platform {

class File {
  public:
    enum class Mode { Read, WriteTruncate, WriteAppend };
    enum class Origin { Begin = 0, Current = 1, End = 2 };

    File() = default;
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    bool Open(const std::string& path, Mode mode);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Reads until `count` bytes arrived or the end of the file; -1 on a read error.
    std::int64_t Read(void* buffer, std::size_t count);
    // Reads at `offset` without moving the position; -1 on error.
    std::int64_t ReadAt(void* buffer, std::size_t count, std::uint64_t offset) const;
    // Writes all bytes with one call where the kernel allows; false on error.
    bool Write(const void* data, std::size_t count);
    // The new position, or -1 when the seek failed.
    std::int64_t Seek(std::int64_t offset, Origin origin);
    std::int64_t Length() const;
    bool Sync();

  private:
    int fd_ = -1;
};

// Reads at most `limit` bytes of a whole file; nullopt when it cannot be opened or read.
std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit);

}  // namespace tovira::platform
