#pragma once
// The service's settings in the shared key, read when the service initializes.

#include <cstdint>
#include <optional>
#include <string>

#include "Registry.h"
#include "platform/Socket.h"

namespace tovira::kalmor {

struct Settings {
    static constexpr std::uint16_t kDefaultPortAuth = 55888;
    static constexpr std::uint16_t kDefaultPortDir = 52999;
    static constexpr std::uint16_t kDefaultPortFile = 53000;

    std::string serverName;  // Windows-1251, as announced; empty when missing or unusable
    std::string homeDir;     // as the settings hold it; empty when missing
    std::uint16_t portAuth = kDefaultPortAuth;
    std::uint16_t portDir = kDefaultPortDir;
    std::uint16_t portFile = kDefaultPortFile;
    // Where all three services listen: every address unless ListenAddress names one. Nullopt
    // when ListenAddress is set but is no dotted IPv4 address.
    std::optional<platform::IPv4> listenAddress = 0;
    std::string listenText;
    // The wait before the answer that follows a run of refused logins from one address, and
    // the longest such wait.
    int loginDelayMs = 1000;
    int loginDelayLongestMs = 60'000;
    // How long a directory or file service connection may stay silent while it holds no file
    // open; with a file open (a paused player) it may stay half an hour.
    int idleWithoutFileMs = 60'000;
    // Connections of one address to each of the directory and file services.
    unsigned connectionsPerAddress = 64;
};

Settings ReadSettings();

// A value of the shared key as read into the recorder's 100-byte buffers: empty when the key or
// the value is missing, or the value does not fit.
std::string SettingValue(const CRegistry& key, std::string_view name);

// `name` in the home folder; HomeDir normally ends in a separator, and the current folder
// stands in for a missing one.
std::string HomeFile(const std::string& homeDir, const std::string& name);

}  // namespace tovira::kalmor
