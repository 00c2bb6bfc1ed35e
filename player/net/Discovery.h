#pragma once
// The player's side of server discovery and authorization: asking an address for its server
// name, scanning the local subnets for servers, and the authorization exchange that yields the
// server's archive roots. What the connection dialog shows goes through DiscoveryView.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TextId.h"
#include "Wire.h"
#include "platform/Socket.h"
#include "platform/Thread.h"

namespace tovira {

// The connection dialog's side. The subnet scan calls it from its own thread; an implementation
// with widgets hands the calls to its window thread.
class DiscoveryView {
  public:
    virtual ~DiscoveryView() = default;
    // A message box with the text of a text table entry: AccessDenied (authorization refused),
    // ServerDidNotAnswer (a reply did not arrive), RequestNotSent, ServerUnreachable (the chosen
    // server), ServerHasNoArchive (authorized, but without archive roots), AddressHasNoServer
    // (the typed address).
    virtual void ShowMessage(TextId text) = 0;
    // The tree and the list of available servers.
    virtual void ClearServers() = 0;
    // A found server: its name (as it came, Windows-1251), address and the default cache folder.
    virtual void AddServer(const wire::ServerRecord& record) = 0;
    virtual void SetProgress(int percent) = 0;
    // The buttons that start a scan, a search or a connection, and leave the dialog.
    virtual void SetButtonsEnabled(bool enabled) = 0;
    // The authorization dialog, shown before connecting; false when not left with OK.
    // Texts are UTF-8.
    virtual bool AskCredentials(std::string& user, std::string& password) = 0;
};

// How long a scan waits for each address to accept.
inline constexpr int kScanConnectTimeoutMs = 40;
// A server answers its name at once; one that accepts and stays silent must not stall a scan
// or a search for longer than this.
inline constexpr int kNameReplyTimeoutMs = 5'000;
// The authorization reply: 64 KB from a server that answers at once.
inline constexpr int kAuthReplyTimeoutMs = 30'000;

struct NameReply {
    enum class Status { NotConnected, SendFailed, ReceiveFailed, Ok };
    Status status = Status::NotConnected;
    std::string name;  // Windows-1251, as the server sent it
};
// One server-name request to `address`.
NameReply QueryServerName(platform::IPv4 address, std::uint16_t port, int connectTimeoutMs);

// "a.b.c" entries of a comma-separated list; entries that are not three octets are left out.
std::vector<std::string> ParseSubnetList(std::string_view text);
// The subnets a scan visits: the registry value ScanSubnets when it exists, else the system's.
std::vector<std::string> ScanSubnets();

// Asks every host 1 to 254 of each subnet for its server name, on a worker thread.
class SubnetScan {
  public:
    SubnetScan() = default;
    SubnetScan(const SubnetScan&) = delete;
    SubnetScan& operator=(const SubnetScan&) = delete;
    // A running scan is stopped and waited for.
    ~SubnetScan();

    // Clears the view's servers, disables its buttons and starts; false while a scan runs.
    // `cacheFolder` goes into each record found, in the record's code page (Windows-1251).
    // `view` must outlive the scan.
    bool Start(DiscoveryView& view, std::vector<std::string> subnets, std::string cacheFolder,
               int connectTimeoutMs = kScanConnectTimeoutMs);
    // The scan ends before its next address and sets the progress to 100.
    void Stop() { stop_ = true; }
    bool Running() const { return running_; }
    void Join() { thread_.Join(); }

  private:
    void Run(DiscoveryView& view, const std::vector<std::string>& subnets, const std::string& cacheFolder,
             std::uint16_t port, int connectTimeoutMs);

    std::atomic<bool> stop_{false};     // set by the window thread, read by the scan
    std::atomic<bool> running_{false};  // set by Start, cleared by the scan when it ends
    platform::Thread thread_;
};

// Replaces the view's servers by the one at `address`; true when it answered its name.
bool SearchByAddress(DiscoveryView& view, platform::IPv4 address, int timeoutMs,
                     const std::string& cacheFolder);

struct AuthOutcome {
    enum class Kind { Failed, Refused, Authorized };
    Kind kind = Kind::Failed;
    std::vector<std::string> roots;  // when authorized: the server's archive roots, UTF-8
    std::string detail;              // when failed without a message of the text table
    // The same for the user: a text-table entry whose "%1" is `detailNumber`, and its Russian text.
    std::optional<TextId> detailEntry;
    const char* detailFallback = "";
    long long detailNumber = 0;
};
// Asks the view for the user name and password, then connects, sends them and reads the reply.
// Messages: ServerUnreachable, RequestNotSent, ServerDidNotAnswer (the reply not received whole
// or not readable), AccessDenied. Every failure of the exchange is Failed, never authorized.
AuthOutcome Authorize(DiscoveryView& view, platform::IPv4 address, int timeoutMs);

}  // namespace tovira
