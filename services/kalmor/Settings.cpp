/*
 * Reads the service's configuration out of the shared registry key into a Settings value.
 * ReadSettings opens the key once and passes it to the helpers: texts come through SettingValue,
 * which turns a failed read into an empty string, and numbers go on from there to Number, which
 * puts a default in place of whatever it cannot accept. A missing or damaged setting therefore
 * never stops the reading. HomeFile stands apart and only joins paths.
 */
#include "Settings.h"

#include <charconv>

#include "Cp1251.h"

namespace tovira::kalmor {
namespace {

// A whole number from 1 to `largest`; `fallback` for anything else.
unsigned Number(const CRegistry& key, std::string_view name, unsigned largest, unsigned fallback) {
    const std::string text = SettingValue(key, name);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "80x" stops the parse before its end, "-1" and " 80" do
    // not parse as unsigned, and 70000 exceeds a port's 65535, so each gives the fallback.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > largest) {
        return fallback;
    }
    return value;
}

std::uint16_t Port(const CRegistry& key, std::string_view name, std::uint16_t fallback) {
    // The cast loses nothing, as both the bound and the fallback fit 16 bits.
    return static_cast<std::uint16_t>(Number(key, name, 65535, fallback));
}

int Milliseconds(const CRegistry& key, std::string_view name, int fallback) {
    constexpr unsigned kDay = 24 * 3600 * 1000;
    return static_cast<int>(Number(key, name, kDay, static_cast<unsigned>(fallback)));
}

}  // namespace

std::string SettingValue(const CRegistry& key, std::string_view name) {
    constexpr std::size_t kValueBuffer = 100;
    std::string value;
    if (!key.IsOpen() || key.Query(name, kValueBuffer, value) != CRegistry::Status::Ok) value.clear();
    return value;
}

Settings ReadSettings() {
    Settings s;
    CRegistry key;
    key.Open(CRegistry::kSharedKey);  // a missing key reads as empty values
    // The name goes out in Windows-1251; one that cannot be written there is no name.
    s.serverName = Cp1251::FromUtf8(SettingValue(key, "Servername")).value_or(std::string());
    s.homeDir = SettingValue(key, "HomeDir");
    s.portAuth = Port(key, "PortAuth", Settings::kDefaultPortAuth);
    s.portDir = Port(key, "PortDir", Settings::kDefaultPortDir);
    s.portFile = Port(key, "PortFile", Settings::kDefaultPortFile);
    s.listenText = SettingValue(key, "ListenAddress");
    // Parsed only when set, so an unset address keeps the default 0 and stays distinct from the
    // nullopt of a malformed one.
    if (!s.listenText.empty()) s.listenAddress = platform::ParseIPv4(s.listenText);
    s.loginDelayMs = Milliseconds(key, "LoginDelayMs", s.loginDelayMs);
    s.loginDelayLongestMs = Milliseconds(key, "LoginDelayLongestMs", s.loginDelayLongestMs);
    s.idleWithoutFileMs = Milliseconds(key, "IdleWithoutFileMs", s.idleWithoutFileMs);
    s.connectionsPerAddress = Number(key, "ConnectionsPerAddress", 1024, s.connectionsPerAddress);
    return s;
}

std::string HomeFile(const std::string& homeDir, const std::string& name) {
    if (homeDir.empty()) return name;
    const char last = homeDir.back();
    return last == '/' || last == '\\' ? homeDir + name : homeDir + "/" + name;
}

}  // namespace tovira::kalmor
