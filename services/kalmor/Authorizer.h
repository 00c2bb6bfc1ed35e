#pragma once
// Who may read the archive: the user records of the recorder's file.cfg, each with the addresses
// it admits, and the installer account of the settings.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ArchiveRoots.h"
#include "Wire.h"
#include "platform/Socket.h"

namespace tovira::kalmor {

class PeerLog;
class ServiceState;
using platform::IPv4;

// Reads file.cfg's records one after the other, from any source of bytes.
class UserRecordReader {
  public:
    // Reads up to `count` bytes as one file read does: fewer only at the end; -1 on error.
    using Read = std::function<std::int64_t(std::uint8_t* buffer, std::size_t count)>;
    explicit UserRecordReader(Read read) : read_(std::move(read)) {}
    // The next whole record; nullopt at the end. A short piece at the end is no record: its
    // fields past the cut are unknown.
    std::optional<wire::UserRecord> Next();

  private:
    Read read_;
};

// How admitted-address entries become addresses.
class AddressBook {
  public:
    virtual ~AddressBook() = default;
    // The first IPv4 address of a host name or dotted text (UTF-8); nullopt when unresolvable.
    virtual std::optional<IPv4> Resolve(const std::string& host) = 0;
    // The server's own first address, which an empty entry stands for.
    virtual IPv4 OwnAddress() = 0;
};

struct Installer {
    std::string user, password;  // settings values, UTF-8
};

// The authorization decision. Texts of the request and the records are Windows-1251 bytes and
// compare byte by byte; the installer's values compare after conversion. Every address an entry
// names is looked up at most once per decision, and only for records whose credentials match.
bool Decide(const wire::AuthRequest& request, IPv4 peer, const Installer& installer,
            UserRecordReader* records, AddressBook& addresses);

// What the decision reads, each time anew.
class AuthSources : public AddressBook {
  public:
    virtual Installer ReadInstaller() = 0;
    // Null when file.cfg cannot be opened.
    virtual std::unique_ptr<UserRecordReader> OpenUserFile() = 0;
    virtual archive::RootsResult ReadRoots() = 0;
};

// The settings, file.cfg in the home folder, and the system's name lookup.
class SystemAuthSources final : public AuthSources {
  public:
    explicit SystemAuthSources(std::string userFilePath) : userFilePath_(std::move(userFilePath)) {}
    std::optional<IPv4> Resolve(const std::string& host) override;
    IPv4 OwnAddress() override;
    Installer ReadInstaller() override;
    std::unique_ptr<UserRecordReader> OpenUserFile() override;
    archive::RootsResult ReadRoots() override;

  private:
    std::string userFilePath_;
};

// Decides a request, logs the outcome (a refusal with the user name and the address, never the
// password), admits an authorized peer and builds the reply.
class Authorizer {
  public:
    Authorizer(AuthSources& sources, PeerLog& log, ServiceState& state)
        : sources_(sources), log_(log), state_(state) {}
    wire::AuthReply Authorize(const wire::AuthRequest& request, IPv4 peer);

  private:
    AuthSources& sources_;
    PeerLog& log_;
    ServiceState& state_;
};

}  // namespace tovira::kalmor
