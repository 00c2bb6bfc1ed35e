#pragma once
// One connection of the file service: at most one open file, read by offset.

#include <array>

#include "PathGuard.h"
#include "Streams.h"
#include "Wire.h"
#include "platform/File.h"

namespace tovira::kalmor {

class FileSession {
  public:
    // Open modes that would change a file: write, read-write, create, no-truncate.
    static constexpr std::int32_t kChangingModes = 0x1 | 0x2 | 0x1000 | 0x2000;
    // A read asks for at most this many bytes (compared as unsigned); more ends the connection.
    static constexpr std::uint32_t kMaxReadCount = 0xFF000000u;

    FileSession(ByteStream& stream, const PathGuard& guard) : stream_(stream), guard_(guard) {}
    FileSession(const FileSession&) = delete;
    FileSession& operator=(const FileSession&) = delete;

    // Serves requests until the client closes, a request ends the connection or a send fails.
    void Serve();

  private:
    // False ends the connection.
    bool Handle(const wire::FileRequest& request);
    bool Open(const wire::FileRequest& request);
    bool Read(std::uint32_t count);
    void Seek(std::int32_t offset, std::int32_t origin);
    bool Length();

    ByteStream& stream_;
    const PathGuard& guard_;
    platform::File file_;
    // The read position, kept here so that a read costs no seek; reads use it as their offset.
    std::int64_t position_ = 0;
    std::array<std::uint8_t, wire::kFileRequestSize> request_{};
    // Reads stream through this one buffer, however much a request asks for.
    std::array<std::uint8_t, wire::kReadPiece> piece_{};
};

}  // namespace tovira::kalmor
