/*
 * Decides whether a login is admitted and builds the reply to it. Authorize opens the user file
 * and hands its reader, with the installer account, to Decide, which looks for a record that
 * matches both the credentials and the peer's address. An admitted peer is entered in the service
 * state and gets the archive roots. The file and the settings are read again for each request.
 */
#include "Authorizer.h"

#include <map>

#include "Cp1251.h"
#include "Log.h"
#include "PeerLog.h"
#include "ServiceState.h"
#include "Settings.h"
#include "platform/File.h"

namespace tovira::kalmor {
namespace {

constexpr std::string_view kEveryAddress = "0.0.0.0";

// Remembers each entry's lookup for the length of one decision.
class MemoAddressBook {
  public:
    explicit MemoAddressBook(AddressBook& book) : book_(book) {}
    bool Admits(const std::string& entry, IPv4 peer) {
        // Compared as text, before any lookup.
        if (entry == kEveryAddress) return true;
        auto it = known_.find(entry);
        if (it == known_.end()) {
            const std::optional<IPv4> address = entry.empty() ? std::optional<IPv4>(book_.OwnAddress())
                                                              : book_.Resolve(Cp1251::ToUtf8(entry));
            // Failed lookups are kept as well, so an unresolvable name that stands in ten records
            // is tried once and not ten times.
            it = known_.emplace(entry, address).first;
        }
        // An empty optional equals no address, so an entry that did not resolve admits nobody.
        return it->second == peer;
    }

  private:
    AddressBook& book_;
    std::map<std::string, std::optional<IPv4>> known_;
};

}  // namespace

std::optional<wire::UserRecord> UserRecordReader::Next() {
    std::array<std::uint8_t, wire::kUserRecordSize> bytes;
    // A read error ends the list just as the end of the file does; the records before it have been
    // judged by then.
    if (read_(bytes.data(), bytes.size()) != static_cast<std::int64_t>(bytes.size())) return std::nullopt;
    return wire::DecodeUserRecord(bytes);
}

bool Decide(const wire::AuthRequest& request, IPv4 peer, const Installer& installer,
            UserRecordReader* records, AddressBook& addresses) {
    if (!records) return false;  // without the user file nobody is admitted, the installer neither
    // Both values must be set, or missing settings would make an empty user name and password a
    // valid installer login.
    const bool isInstaller = !installer.user.empty() && !installer.password.empty() &&
                             Cp1251::ToUtf8(request.user) == installer.user &&
                             Cp1251::ToUtf8(request.password) == installer.password;
    MemoAddressBook book(addresses);
    while (const auto record = records->Next()) {
        // A record without a user name is an unused slot, never an account.
        const bool credentials = isInstaller || (!record->user.empty() && request.user == record->user &&
                                                 request.password == record->password);
        // The installer passes this for every record, even one without a user name, but still
        // needs an entry that admits its address; a file without records therefore refuses it.
        if (!credentials) continue;
        for (const std::string& entry : record->admitted) {
            // When no entry fits, the scan goes on: the same user name and password may stand in a
            // later record with other addresses.
            if (book.Admits(entry, peer)) return true;
        }
    }
    return false;
}

std::optional<IPv4> SystemAuthSources::Resolve(const std::string& host) {
    return platform::ResolveIPv4(host);
}

IPv4 SystemAuthSources::OwnAddress() {
    return platform::OwnAddress();
}

Installer SystemAuthSources::ReadInstaller() {
    CRegistry key;
    // Empty values switch the installer account off in Decide, so unreadable settings do not stop
    // ordinary users.
    if (key.Open(CRegistry::kSharedKey) != CRegistry::Status::Ok) return {};
    return {SettingValue(key, "Installer"), SettingValue(key, "Installer1")};
}

std::unique_ptr<UserRecordReader> SystemAuthSources::OpenUserFile() {
    // Shared because std::function needs a callable that can be copied. The reader's function
    // holds the file, which stays open as long as the reader lives.
    auto file = std::make_shared<platform::File>();
    if (!file->Open(userFilePath_, platform::File::Mode::Read)) return nullptr;
    return std::make_unique<UserRecordReader>(
        [file](std::uint8_t* buffer, std::size_t count) { return file->Read(buffer, count); });
}

archive::RootsResult SystemAuthSources::ReadRoots() {
    return archive::ReadArchiveRoots();
}

wire::AuthReply Authorizer::Authorize(const wire::AuthRequest& request, IPv4 peer) {
    const std::unique_ptr<UserRecordReader> records = sources_.OpenUserFile();
    // Only logged here; Decide then gets a null reader and refuses, so this case writes the
    // refusal line too.
    if (!records) {
        const std::string line = "Поврежденный конфигурационный файл";
        log_.Write(peer, line, line, CLog::kError);
    }
    wire::AuthReply reply;
    if (!Decide(request, peer, sources_.ReadInstaller(), records.get(), sources_)) {
        const std::string line = "Авторизация провалилась";
        log_.Write(peer, line,
                   line + ". Пользователь: «" + LoggableUserName(request.user) +
                       "», сетевой адрес: " + platform::FormatIPv4(peer),
                   CLog::kProgress);
        reply.count = -1;
        return reply;
    }
    const std::string authorized = "Авторизация прошла успешно.";
    log_.Write(peer, authorized, authorized, CLog::kProgress);
    // Done before the roots are read, so the peer stays admitted even when they cannot be listed.
    state_.Admit(peer);
    const archive::RootsResult roots = sources_.ReadRoots();
    if (roots.error != archive::RootsResult::Error::None) return reply;
    for (const std::string& root : roots.roots) {
        // The reply speaks Windows-1251; a root that cannot be named in it cannot be asked for.
        if (auto text = Cp1251::FromUtf8(root)) {
            reply.roots.push_back(std::move(*text));
        } else {
            const std::string unnamed = "[-] Папка архива не представима в кодировке Windows-1251";
            log_.Write(peer, unnamed, unnamed + ": " + root, CLog::kError);
        }
    }
    // Counted after the conversion, so it matches what is sent: of three roots with one not
    // representable, the count is 2.
    reply.count = static_cast<std::int32_t>(reply.roots.size());
    return reply;
}

}  // namespace tovira::kalmor
