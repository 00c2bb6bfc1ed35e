#include "FileSession.h"

#include <algorithm>

namespace tovira::kalmor {

void FileSession::Serve() {
    // A paused player keeps its file open and may be silent long; a connection without a file
    // has nothing to wait for.
    const auto wait = [this] {
        return file_.IsOpen() ? ByteStream::Wait::NextRequestFileOpen : ByteStream::Wait::NextRequest;
    };
    while (stream_.ReceiveExact(request_, wait())) {
        if (!Handle(wire::DecodeFileRequest(request_))) break;
    }
    file_.Close();
}

bool FileSession::Handle(const wire::FileRequest& request) {
    switch (static_cast<wire::FileCommand>(request.command)) {
        case wire::FileCommand::Open:
            return Open(request);
        case wire::FileCommand::Close:
            return false;
        case wire::FileCommand::Seek:
            Seek(request.countOrOffset, request.modeOrOrigin);
            return true;
        case wire::FileCommand::Read:
            return Read(static_cast<std::uint32_t>(request.countOrOffset));
        case wire::FileCommand::Length:
            return Length();
    }
    return false;  // not a request of this service
}

bool FileSession::Open(const wire::FileRequest& request) {
    bool opened = false;
    if (!file_.IsOpen() && (request.modeOrOrigin & kChangingModes) == 0) {
        if (const auto path = guard_.File(request.path)) {
            opened = file_.Open(*path, platform::File::Mode::Read);
        }
    }
    return stream_.SendInt32(opened ? 1 : 0);
}

bool FileSession::Read(std::uint32_t count) {
    if (count == 0 || count > kMaxReadCount) return false;
    // Only what the file holds past the position is read, so the request's count is never
    // allocated, and the reply streams through one buffer in the pieces clients expect.
    std::uint64_t n = 0;
    if (file_.IsOpen()) {
        const std::int64_t length = file_.Length();
        if (length > position_) {
            n = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(length - position_));
        }
    }
    if (!stream_.SendInt32(static_cast<std::int32_t>(static_cast<std::uint32_t>(n)), n > 0)) return false;
    for (std::uint64_t left = n; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece_.size()));
        // A file cut shorter meanwhile cannot supply what was announced: end rather than pad.
        if (file_.ReadAt(piece_.data(), want, static_cast<std::uint64_t>(position_)) !=
            static_cast<std::int64_t>(want)) {
            return false;
        }
        position_ += static_cast<std::int64_t>(want);
        left -= want;
        if (!stream_.Send({piece_.data(), want}, left > 0)) return false;
    }
    return true;
}

void FileSession::Seek(std::int32_t offset, std::int32_t origin) {
    if (!file_.IsOpen() || origin < 0 || origin > 2) return;
    const std::int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : file_.Length();
    // As the system's seek: a position before the start fails and leaves the position alone.
    if (base >= 0 && base + offset >= 0) position_ = base + offset;
}

bool FileSession::Length() {
    // The reply holds the low 32 bits, as it always has; archive files stay far below 2 GB.
    const std::int64_t length = file_.IsOpen() ? file_.Length() : -1;
    return stream_.SendInt32(static_cast<std::int32_t>(static_cast<std::uint32_t>(length)));
}

}  // namespace tovira::kalmor
