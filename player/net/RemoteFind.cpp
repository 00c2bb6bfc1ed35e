/*
 * Speaks the client side of a small request and reply protocol over one TCP socket: a command
 * byte, for some commands followed by a length and a path, answered by a reply of fixed size.
 * Connect must come first; SendPath or SendCommand then sends a request, and Receive takes its
 * whole reply before the next one goes out. A broken exchange closes socket_, so later queries
 * fail at once until Connect is called again.
 */
#include "net/RemoteFind.h"

#include "Cp1251.h"
#include "Registry.h"

namespace tovira {

std::uint16_t ServicePort(const char* name, std::uint16_t fallback) {
    CRegistry key;
    if (key.Open(CRegistry::kSharedKey) != CRegistry::Status::Ok) return fallback;
    std::string value;
    if (key.Query(name, 16, value) != CRegistry::Status::Ok || value.empty()) return fallback;
    unsigned port = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return fallback;
        port = port * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so port cannot pass 655359 before it is refused and never
        // wraps: "70000" reaches 7000, then 70000, and gives the fallback.
        if (port > 65535) return fallback;
    }
    return port == 0 ? fallback : static_cast<std::uint16_t>(port);
}

bool ConnectService(platform::Socket& socket, const std::string& server, std::uint16_t port) {
    socket.Close();
    const auto address = platform::ResolveIPv4(server);
    if (!address) return false;
    // The attempt runs on a local socket that moves into the caller's only once its options are
    // set, so a failure leaves the caller's socket closed, not half set up.
    platform::Socket s = platform::Socket::Tcp();
    if (!s.Valid() || s.ConnectWithTimeout(*address, port, kConnectTimeoutMs) != 0) return false;
    s.SetNoDelay();
    s.SetReceiveTimeout(kReplyTimeoutMs);
    s.SetSendTimeout(kReplyTimeoutMs);
    socket = std::move(s);
    return true;
}

namespace {

// Least significant byte first, whatever the host's order: 300 at offset 1 puts 2C 01 00 00 into
// out[1] to out[4], which must already exist.
void PutLength(std::string& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

// Puts the bytes together unsigned, lowest first, and converts at the end: FF FF FF FF becomes -1,
// the value FindFirst tests for.
std::int32_t GetInt(const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

// The reply of 'd' and 'e': an int32, then the entry.
constexpr std::size_t kFindReplySize = 4 + wire::kDirEntrySize;

}  // namespace

bool CRemoteFind::Connect(const std::string& server) {
    Close();
    return ConnectService(socket_, server, ServicePort(kPortDirValue, kDefaultPortDir));
}

bool CRemoteFind::SendCommand(char command) {
    const auto byte = static_cast<std::uint8_t>(command);
    if (socket_.Send(&byte, 1) == 1) return true;
    Close();
    return false;
}

bool CRemoteFind::SendPath(char command, const std::string& path) {
    if (!socket_.Valid()) return false;
    const auto bytes = Cp1251::FromUtf8(path);
    if (!bytes || bytes->empty() || bytes->size() > wire::kMaxRequestPath) return false;
    // Command, length and path in one send: the service reads them as one request.
    std::string request(5, '\0');
    request[0] = command;
    PutLength(request, 1, static_cast<std::uint32_t>(bytes->size()));
    request += *bytes;
    if (socket_.SendAll(request.data(), request.size())) return true;
    // Part of the request may have gone out, and the service would take the next one as its
    // remainder.
    Close();
    return false;
}

bool CRemoteFind::Receive(void* buffer, std::size_t count) {
    if (socket_.Valid() && socket_.ReceiveAll(buffer, count)) return true;
    Close();
    return false;
}

std::int32_t CRemoteFind::FindFirst(const std::string& pattern, wire::DirEntry& entry) {
    std::array<std::uint8_t, kFindReplySize> reply{};
    // The entry is read even when the result is -1; left unread, its bytes would be taken for the
    // next reply.
    if (!SendPath('d', pattern) || !Receive(reply.data(), reply.size())) return -1;
    const std::int32_t result = GetInt(reply.data());
    if (result != -1) entry = wire::DecodeDirEntry(std::span(reply).subspan<4, wire::kDirEntrySize>());
    return result;
}

std::int32_t CRemoteFind::FindNext(wire::DirEntry& entry) {
    std::array<std::uint8_t, kFindReplySize> reply{};
    if (!socket_.Valid() || !SendCommand('e') || !Receive(reply.data(), reply.size())) return 0;
    const std::int32_t found = GetInt(reply.data());
    if (found != 0) entry = wire::DecodeDirEntry(std::span(reply).subspan<4, wire::kDirEntrySize>());
    return found;
}

bool CRemoteFind::SlotPresence(const std::string& cameraFolder, SlotTable& table) {
    SlotTable reply{};
    if (!SendPath('g', cameraFolder) || !Receive(reply.data(), reply.size())) return false;
    table = reply;
    return true;
}

bool CRemoteFind::CamerasWithRecordings(const std::string& dayFolder, CameraTable& table) {
    CameraTable reply{};
    if (!SendPath('i', dayFolder) || !Receive(reply.data(), reply.size())) return false;
    table = reply;
    return true;
}

void CRemoteFind::Close() {
    if (!socket_.Valid()) return;
    const std::uint8_t finish = 'f';
    socket_.Send(&finish, 1);  // the service closes on it; a dead peer makes this fail, harmlessly
    socket_.Shutdown();
    socket_.Close();
}

}  // namespace tovira
