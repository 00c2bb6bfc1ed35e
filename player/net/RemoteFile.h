#pragma once
// A read-only archive file that is either on the local disk or on a server's file service,
// chosen per object by SetSource. The engine reads every archive file through it.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "Wire.h"
#include "platform/File.h"
#include "platform/Socket.h"

namespace tovira {

// Where a CRemoteFile reads from: the local disk, or the file service of a server.
struct FileSource {
    enum class Kind { Disk, Server };
    Kind kind = Kind::Disk;
    std::string server;  // of a Server source: a dotted IPv4 address (at most 19 characters)

    static FileSource Disk() { return {}; }
    static FileSource Server(std::string address) { return {Kind::Server, std::move(address)}; }
};

class CRemoteFile {
  public:
    // Open modes of the file service: plain read, and read with other readers and writers
    // allowed (the mode archive files are opened with while the recorder writes them).
    static constexpr int kModeRead = 0;
    static constexpr int kModeShareReadWrite = 0x40;
    // Read size and depth for copying a whole file with ReadAll. The service answers a read of
    // any size in pieces of its own, so a larger read saves requests, reply headers and system
    // calls; eight in flight keep the link busy while replies are taken in. Larger reads were no
    // faster on loopback and less steady on a busy machine, and a stopped copy drains what is in
    // flight, so half a megabyte is enough.
    static constexpr std::uint32_t kCopyPiece = 1 << 16;
    static constexpr int kCopyDepth = 8;

    CRemoteFile() = default;
    CRemoteFile(const CRemoteFile&) = delete;
    CRemoteFile& operator=(const CRemoteFile&) = delete;
    ~CRemoteFile() { Close(); }

    void SetSource(const FileSource& source);
    bool IsRemote() const { return remote_; }

    // Remote: connects to the file service of the server on its port plus `channel` and opens
    // `path` (UTF-8, sent in Windows-1251); false when that cannot be done whole.
    bool Open(const std::string& path, int mode = kModeShareReadWrite, int channel = 0);
    bool IsOpen() const { return handle_ != -1; }
    // Bytes read (0 at the end of the file), or -1 on failure, which closes a remote file.
    std::int64_t Read(void* buffer, std::uint32_t count);
    // Reads the rest of the file in pieces of at most `piece` bytes, handing each to `sink` in
    // order. A remote file keeps up to `depth` read requests in flight, so that the round trips
    // of consecutive pieces overlap instead of adding up. A sink that returns false stops the
    // copy. Bytes handed to the sink, or -1 on failure (a remote file is then closed).
    std::int64_t ReadAll(std::uint32_t piece, int depth,
                         const std::function<bool(const std::uint8_t*, std::size_t)>& sink);
    // Local: the new position, or -1 when the seek failed. Remote: -1 always (the service
    // sends no answer); a failed send closes the file.
    std::int64_t Seek(std::int64_t offset, int origin);
    std::int64_t GetLength();
    void Close();

  private:
    bool OpenRemote(const std::string& path, int mode, int channel);
    bool SendRequest(wire::FileCommand command, std::int32_t modeOrOrigin, std::int32_t countOrOffset,
                     const std::string& path);

    bool remote_ = false;
    std::string server_;
    platform::File local_;
    platform::Socket socket_;
    int channel_ = 0;
    int handle_ = -1;  // -1 when nothing is open; 1 while a remote file is open
};

}  // namespace tovira
