#pragma once
// Stand-ins for what the request handlers read from the system, for unit tests and fuzz targets.

#include <map>
#include <string>
#include <vector>

#include "Authorizer.h"

namespace kalmortest {

// Dotted texts resolve to themselves, names from a table; every lookup is counted.
class FakeAddressBook : public tovira::kalmor::AddressBook {
  public:
    std::map<std::string, tovira::platform::IPv4> names;
    tovira::platform::IPv4 own = 0x0A000001;
    std::map<std::string, int> lookups;
    int ownLookups = 0;

    std::optional<tovira::platform::IPv4> Resolve(const std::string& host) override {
        ++lookups[host];
        if (const auto dotted = tovira::platform::ParseIPv4(host)) return dotted;
        const auto it = names.find(host);
        return it == names.end() ? std::nullopt : std::optional(it->second);
    }
    tovira::platform::IPv4 OwnAddress() override {
        ++ownLookups;
        return own;
    }
};

// file.cfg, the installer and the roots from memory.
class FakeAuthSources final : public tovira::kalmor::AuthSources {
  public:
    FakeAddressBook book;
    std::optional<std::vector<std::uint8_t>> userFile;
    tovira::kalmor::Installer installer;
    tovira::archive::RootsResult roots;

    std::optional<tovira::platform::IPv4> Resolve(const std::string& host) override {
        return book.Resolve(host);
    }
    tovira::platform::IPv4 OwnAddress() override { return book.OwnAddress(); }
    tovira::kalmor::Installer ReadInstaller() override { return installer; }
    tovira::archive::RootsResult ReadRoots() override { return roots; }
    std::unique_ptr<tovira::kalmor::UserRecordReader> OpenUserFile() override {
        if (!userFile) return nullptr;
        auto offset = std::make_shared<std::size_t>(0);
        return std::make_unique<tovira::kalmor::UserRecordReader>(
            [this, offset](std::uint8_t* buffer, std::size_t count) -> std::int64_t {
                const std::size_t n = std::min(count, userFile->size() - *offset);
                std::copy_n(userFile->data() + *offset, n, buffer);
                *offset += n;
                return static_cast<std::int64_t>(n);
            });
    }
};

}  // namespace kalmortest
