/*
 * Finds servers by asking addresses for their names over short TCP exchanges, and logs a user in
 * to one of them to obtain its archive roots. QueryServerName is the shared probe: the worker
 * thread of SubnetScan runs it host by host, while SearchByAddress runs it once on the caller's
 * thread. Both turn its status into view messages or a server record, so the probe itself does not
 * touch the view. A scan shares two atomic flags with its owner, one asking it to end and one
 * telling whether it has. Authorize works on a connection of its own and needs no earlier name
 * query.
 */
#include "net/Discovery.h"

#include <array>

#include "Cp1251.h"
#include "Registry.h"
#include "net/RemoteFind.h"

namespace tovira {

NameReply QueryServerName(platform::IPv4 address, std::uint16_t port, int connectTimeoutMs) {
    NameReply reply;
    platform::Socket socket = platform::Socket::Tcp();
    // No socket and no connection both leave the default NotConnected, so SendFailed and
    // ReceiveFailed always mean that something accepted the connection.
    if (!socket.Valid() || socket.ConnectWithTimeout(address, port, connectTimeoutMs) != 0) return reply;
    socket.SetSendTimeout(kNameReplyTimeoutMs);
    socket.SetReceiveTimeout(kNameReplyTimeoutMs);
    const std::uint8_t command = wire::kCommandServerName;
    if (socket.Send(&command, 1) != 1) {
        reply.status = NameReply::Status::SendFailed;
        return reply;
    }
    // The name comes without length or terminator: one receive takes what the server sent.
    std::array<std::uint8_t, wire::kServerNameReceive> buffer{};
    const long n = socket.Receive(buffer.data(), buffer.size());
    // Zero bytes, the usual sign of a peer that closed without answering, counts as a failure like
    // an error does, so Ok means at least one byte came.
    if (n <= 0) {
        reply.status = NameReply::Status::ReceiveFailed;
        return reply;
    }
    reply.status = NameReply::Status::Ok;
    reply.name = wire::FieldText(std::span(buffer).first(static_cast<std::size_t>(n)));
    return reply;
}

std::vector<std::string> ParseSubnetList(std::string_view text) {
    std::vector<std::string> subnets;
    std::size_t start = 0;
    // For "10.0.0, 192.168.1" the comma at 6 ends the first entry and the second starts at 7; its
    // end is the text's size, 17, so start becomes 18 and the loop stops. With a trailing comma,
    // start equals the size for one more round, whose empty entry is dropped.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view entry = text.substr(start, end - start);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
        // "a.b.c" is a subnet when "a.b.c.1" is an address.
        if (!entry.empty() && platform::ParseIPv4(std::string(entry) + ".1")) subnets.emplace_back(entry);
        start = end + 1;
    }
    return subnets;
}

std::vector<std::string> ScanSubnets() {
    CRegistry key;
    if (key.Open(CRegistry::kSharedKey) == CRegistry::Status::Ok) {
        // Set at all, it replaces the system's list, even when nothing in it is usable.
        if (const auto value = key.Get("ScanSubnets")) return ParseSubnetList(*value);
    }
    return platform::SystemSubnets();
}

namespace {

wire::ServerRecord NewRecord(const std::string& name, platform::IPv4 address,
                             const std::string& cacheFolder) {
    wire::ServerRecord record;
    record.name = name;
    // The first octet sits in the highest byte and each cast keeps the low 8 bits: 0xC0A80107
    // becomes 192, 168, 1, 7.
    record.address = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                      static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    record.cacheFolder = cacheFolder;
    return record;
}

}  // namespace

SubnetScan::~SubnetScan() {
    // Stop has to come first, since Join alone would wait for all remaining addresses. The thread
    // uses this object's flags and the view, so both must still exist here.
    Stop();
    Join();
}

bool SubnetScan::Start(DiscoveryView& view, std::vector<std::string> subnets, std::string cacheFolder,
                       int connectTimeoutMs) {
    if (running_) return false;
    Join();  // the thread of the scan before, which has ended
    view.SetButtonsEnabled(false);
    view.ClearServers();
    // Both flags are set before the thread exists. Set afterwards, they could wipe out an early
    // Stop, or mark a scan as running that has already ended.
    stop_ = false;
    running_ = true;
    const std::uint16_t port = ServicePort(kPortAuthValue, kDefaultPortAuth);
    // The closure owns the strings, so the caller's copies need not last, but it holds the view
    // only by reference.
    thread_ = platform::Thread(
        "scan", [this, &view, subnets = std::move(subnets), cacheFolder = std::move(cacheFolder), port,
                 connectTimeoutMs] { Run(view, subnets, cacheFolder, port, connectTimeoutMs); });
    return true;
}

void SubnetScan::Run(DiscoveryView& view, const std::vector<std::string>& subnets,
                     const std::string& cacheFolder, std::uint16_t port, int connectTimeoutMs) {
    // With no subnets this is 0, but then the loop body, and with it the division by total, is not
    // reached. With two subnets it is 508, and the last host of the first reports 254 * 100 / 508
    // = 50.
    const std::size_t total = subnets.size() * 254;
    std::size_t attempts = 0;
    for (const std::string& subnet : subnets) {
        const auto base = platform::ParseIPv4(subnet + ".0");
        if (!base) {
            // Skipped hosts still count as attempts, which keeps later percentages in proportion
            // to total.
            attempts += 254;
            continue;
        }
        for (platform::IPv4 host = 1; host <= 254; ++host) {
            ++attempts;
            // Tested only between addresses, so a stop waits out the query in progress, including
            // its send and receive limits when a host has accepted.
            if (stop_) {
                view.SetProgress(100);
                view.SetButtonsEnabled(true);
                running_ = false;
                return;
            }
            const NameReply reply = QueryServerName(*base | host, port, connectTimeoutMs);
            switch (reply.status) {
                case NameReply::Status::NotConnected:
                    break;  // nobody there: no message
                case NameReply::Status::SendFailed:
                    view.ShowMessage(TextId::RequestNotSent);
                    break;
                case NameReply::Status::ReceiveFailed:
                    view.ShowMessage(TextId::ServerDidNotAnswer);
                    break;
                case NameReply::Status::Ok:
                    view.AddServer(NewRecord(reply.name, *base | host, cacheFolder));
                    break;
            }
            view.SetProgress(static_cast<int>(attempts * 100 / total));
        }
    }
    view.SetButtonsEnabled(true);
    // Cleared after the last view call, so once Running() is false this scan makes no more calls
    // on the view.
    running_ = false;
}

bool SearchByAddress(DiscoveryView& view, platform::IPv4 address, int timeoutMs,
                     const std::string& cacheFolder) {
    // Cleared before the query, so a failed search leaves an empty list instead of servers found
    // earlier.
    view.ClearServers();
    const NameReply reply =
        QueryServerName(address, ServicePort(kPortAuthValue, kDefaultPortAuth), timeoutMs);
    switch (reply.status) {
        case NameReply::Status::NotConnected:
            view.ShowMessage(TextId::AddressHasNoServer);
            return false;
        case NameReply::Status::SendFailed:
            view.ShowMessage(TextId::RequestNotSent);
            return false;
        case NameReply::Status::ReceiveFailed:
            view.ShowMessage(TextId::ServerDidNotAnswer);
            return false;
        case NameReply::Status::Ok:
            break;
    }
    view.AddServer(NewRecord(reply.name, address, cacheFolder));
    view.SetButtonsEnabled(true);
    return true;
}

namespace {

// Whether a credential cannot travel as the service compares it; if so, the outcome tells why,
// naming the field, never its text.
bool CredentialProblem(AuthOutcome& outcome, bool password, const std::optional<std::string>& bytes) {
    // The English text starts with a space because it is appended to the field's name; the other
    // two arrays hold an entry per field, picked by the same index.
    struct Problem {
        const char* english;
        TextId entry[2];  // user name, password
        const char* russian[2];
    };
    static constexpr Problem kCharset{
        " holds a character that Windows-1251 cannot hold",
        {TextId::UserNameNotWindows1251, TextId::PasswordNotWindows1251},
        {"Имя пользователя содержит символ, которого нет в кодировке Windows-1251",
         "Пароль содержит символ, которого нет в кодировке Windows-1251"}};
    static constexpr Problem kLength{" is longer than 63 bytes",
                                     {TextId::UserNameTooLong, TextId::PasswordTooLong},
                                     {"Имя пользователя длиннее 63 байт", "Пароль длиннее 63 байт"}};
    static constexpr Problem kNul{" holds a NUL character",
                                  {TextId::UserNameHoldsNul, TextId::PasswordHoldsNul},
                                  {"Имя пользователя содержит символ NUL", "Пароль содержит символ NUL"}};
    // The missing value is tested first because the later tests dereference it. Length counts
    // Windows-1251 bytes: 63 Cyrillic letters pass, though they take 126 bytes in UTF-8. The first
    // match wins, and without one the outcome stays untouched.
    const Problem* problem = !bytes                                   ? &kCharset
                             : bytes->size() >= 64                    ? &kLength
                             : bytes->find('\0') != std::string::npos ? &kNul
                                                                      : nullptr;
    if (!problem) return false;
    outcome.detail = std::string(password ? "the password" : "the user name") + problem->english;
    outcome.detailEntry = problem->entry[password ? 1 : 0];
    outcome.detailFallback = problem->russian[password ? 1 : 0];
    return true;
}

}  // namespace

AuthOutcome Authorize(DiscoveryView& view, platform::IPv4 address, int timeoutMs) {
    AuthOutcome outcome;
    // The credentials are asked before connecting: the service drops a client that stays silent
    // for a few seconds, longer than a user takes to type.
    std::string user, password;
    // A cancelled dialog yields Failed with no message and no detail.
    if (!view.AskCredentials(user, password)) return outcome;

    // Cut or mangled, the credentials would be compared as other ones; refuse them instead.
    wire::AuthRequest request;
    const auto userBytes = Cp1251::FromUtf8(user);
    const auto passwordBytes = Cp1251::FromUtf8(password);
    if (CredentialProblem(outcome, false, userBytes) || CredentialProblem(outcome, true, passwordBytes)) {
        return outcome;
    }
    // Both conversions are known to hold a value here, since CredentialProblem reports an empty
    // one.
    request.user = *userBytes;
    request.password = *passwordBytes;

    platform::Socket socket = platform::Socket::Tcp();
    if (!socket.Valid() ||
        socket.ConnectWithTimeout(address, ServicePort(kPortAuthValue, kDefaultPortAuth), timeoutMs) != 0) {
        view.ShowMessage(TextId::ServerUnreachable);
        return outcome;
    }
    socket.SetSendTimeout(kAuthReplyTimeoutMs);
    socket.SetReceiveTimeout(kAuthReplyTimeoutMs);
    const std::uint8_t command = wire::kCommandAuthorize;
    const auto block = wire::EncodeAuthRequest(request);
    if (socket.Send(&command, 1) != 1 || !socket.SendAll(block.data(), block.size())) {
        view.ShowMessage(TextId::RequestNotSent);
        return outcome;
    }
    std::vector<std::uint8_t> reply(wire::kAuthReplySize, 0);
    const bool whole = socket.ReceiveAll(reply.data(), reply.size());
    socket.Shutdown();
    socket.Close();
    if (!whole) {
        view.ShowMessage(TextId::ServerDidNotAnswer);
        return outcome;
    }
    // The span has a fixed extent, so the vector must have exactly that size; it was created with
    // it, and a partial reply has already returned above.
    const wire::AuthReply decoded = wire::DecodeAuthReply(
        std::span<const std::uint8_t, wire::kAuthReplySize>(reply.data(), reply.size()));
    // Tested before the range check, which would otherwise report a refusal as a malformed count.
    if (decoded.count == -1) {
        view.ShowMessage(TextId::AccessDenied);
        outcome.kind = AuthOutcome::Kind::Refused;
        return outcome;
    }
    if (decoded.count < 0 || decoded.count > wire::kMaxReplyRoots) {
        view.ShowMessage(TextId::ServerDidNotAnswer);
        outcome.detail = "the server's reply holds a root count of " + std::to_string(decoded.count);
        outcome.detailEntry = TextId::ReplyRootCountWrong;
        outcome.detailFallback = "Ответ сервера содержит неверное число корневых папок: %1";
        outcome.detailNumber = decoded.count;
        return outcome;
    }
    // Authorized does not promise any roots: a count of 0 or only empty names leaves the list
    // empty, so callers must check it separately.
    outcome.kind = AuthOutcome::Kind::Authorized;
    for (const std::string& root : decoded.roots) {
        if (!root.empty()) outcome.roots.push_back(Cp1251::ToUtf8(root));  // an empty root names no folder
    }
    return outcome;
}

}  // namespace tovira
