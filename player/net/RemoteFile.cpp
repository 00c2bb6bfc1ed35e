#include "net/RemoteFile.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "Cp1251.h"
#include "Wire.h"
#include "net/RemoteFind.h"

namespace tovira {

namespace {

std::int32_t GetInt(const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

constexpr int kMaxChannel = 255;

}  // namespace

void CRemoteFile::SetSource(const FileSource& source) {
    Close();
    remote_ = source.kind == FileSource::Kind::Server;
    server_ = source.server.substr(0, 19);
}

bool CRemoteFile::Open(const std::string& path, int mode, int channel) {
    Close();
    if (remote_) return OpenRemote(path, mode, channel);
    if (!local_.Open(path, platform::File::Mode::Read)) return false;
    handle_ = 0;
    return true;
}

bool CRemoteFile::OpenRemote(const std::string& path, int mode, int channel) {
    // Only reading exists; a path the request's 127 bytes cannot hold whole would name another
    // file, so it is refused rather than cut.
    if (mode != kModeRead && mode != kModeShareReadWrite) return false;
    if (channel < 0 || channel > kMaxChannel) return false;
    const auto bytes = Cp1251::FromUtf8(path);
    if (!bytes || bytes->empty() || bytes->size() >= wire::kFileRequestPathSize ||
        bytes->find('\0') != std::string::npos) {
        return false;
    }
    channel_ = channel;
    const unsigned port = ServicePort(kPortFileValue, kDefaultPortFile) + static_cast<unsigned>(channel);
    if (port > std::numeric_limits<std::uint16_t>::max()) return false;
    if (!ConnectService(socket_, server_, static_cast<std::uint16_t>(port))) return false;

    std::array<std::uint8_t, 4> reply{};
    if (!SendRequest(wire::FileCommand::Open, mode, 0, *bytes) ||
        !socket_.ReceiveAll(reply.data(), reply.size()) || GetInt(reply.data()) == 0) {
        Close();
        return false;
    }
    handle_ = 1;
    return true;
}

bool CRemoteFile::SendRequest(wire::FileCommand command, std::int32_t modeOrOrigin,
                              std::int32_t countOrOffset, const std::string& path) {
    const auto block =
        wire::EncodeFileRequest({static_cast<std::uint8_t>(command), modeOrOrigin, countOrOffset, path});
    return socket_.SendAll(block.data(), block.size());
}

std::int64_t CRemoteFile::Read(void* buffer, std::uint32_t count) {
    if (handle_ == -1) return -1;
    if (!remote_) return local_.Read(buffer, count);
    // The request's count is signed; asking for less is what any read may answer with anyway.
    const auto asked =
        static_cast<std::int32_t>(std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max()));
    std::array<std::uint8_t, 4> head{};
    if (!SendRequest(wire::FileCommand::Read, 0, asked, {}) ||
        !socket_.ReceiveAll(head.data(), head.size())) {
        Close();
        return -1;
    }
    const std::int32_t n = GetInt(head.data());
    // More than was asked would run past the caller's buffer: the connection cannot be trusted.
    if (n < 0 || n > asked) {
        Close();
        return -1;
    }
    if (n > 0 && !socket_.ReceiveAll(buffer, static_cast<std::size_t>(n))) {
        Close();
        return -1;
    }
    return n;
}

std::int64_t CRemoteFile::ReadAll(std::uint32_t piece, int depth,
                                  const std::function<bool(const std::uint8_t*, std::size_t)>& sink) {
    if (handle_ == -1 || piece == 0) return -1;
    piece = std::min<std::uint32_t>(piece, std::numeric_limits<std::int32_t>::max());
    std::vector<std::uint8_t> buffer(piece);
    std::int64_t total = 0;
    if (!remote_) {
        for (;;) {
            const std::int64_t n = local_.Read(buffer.data(), piece);
            if (n < 0) return -1;
            if (n == 0 || !sink(buffer.data(), static_cast<std::size_t>(n))) return total + n;
            total += n;
        }
    }
    // Requests are answered in order, so the replies arrive as consecutive pieces. Requests that
    // were already sent when the end came are still answered (with 0 bytes) and are drained.
    const auto asked = static_cast<std::int32_t>(piece);
    int inFlight = 0;
    bool more = true;
    for (; inFlight < std::max(depth, 1); ++inFlight) {
        if (!SendRequest(wire::FileCommand::Read, 0, asked, {})) {
            Close();
            return -1;
        }
    }
    while (inFlight > 0) {
        std::array<std::uint8_t, 4> head{};
        if (!socket_.ReceiveAll(head.data(), head.size())) {
            Close();
            return -1;
        }
        --inFlight;
        const std::int32_t n = GetInt(head.data());
        if (n < 0 || n > asked ||
            (n > 0 && !socket_.ReceiveAll(buffer.data(), static_cast<std::size_t>(n)))) {
            Close();
            return -1;
        }
        if (n == 0) more = false;
        if (more) {
            total += n;
            more = sink(buffer.data(), static_cast<std::size_t>(n));
        }
        if (more && !SendRequest(wire::FileCommand::Read, 0, asked, {})) {
            Close();
            return -1;
        }
        if (more) ++inFlight;
    }
    return total;
}

std::int64_t CRemoteFile::Seek(std::int64_t offset, int origin) {
    if (handle_ == -1) return -1;
    if (!remote_) return local_.Seek(offset, static_cast<platform::File::Origin>(origin));
    // A position the request cannot carry would leave the next read at the wrong place, which the
    // caller cannot see (the seek has no answer); closing makes that read fail instead.
    if (origin < 0 || origin > 2 || offset < std::numeric_limits<std::int32_t>::min() ||
        offset > std::numeric_limits<std::int32_t>::max() ||
        !SendRequest(wire::FileCommand::Seek, origin, static_cast<std::int32_t>(offset), {})) {
        Close();
    }
    return -1;
}

std::int64_t CRemoteFile::GetLength() {
    if (handle_ == -1) return -1;
    if (!remote_) return local_.Length();
    std::array<std::uint8_t, 4> reply{};
    if (!SendRequest(wire::FileCommand::Length, 0, 0, {}) ||
        !socket_.ReceiveAll(reply.data(), reply.size())) {
        Close();
        return -1;
    }
    return GetInt(reply.data());
}

void CRemoteFile::Close() {
    if (socket_.Valid()) {
        SendRequest(wire::FileCommand::Close, 0, 0, {});  // fails harmlessly on a broken connection
        socket_.Shutdown();
        socket_.Close();
    }
    local_.Close();
    handle_ = -1;
}

}  // namespace tovira
