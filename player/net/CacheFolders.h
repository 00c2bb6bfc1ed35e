#pragma once
// Where the player keeps a server's cached slots: the cache base folder, "Temp", and the
// server's address as eight lower-case hexadecimal digits (192.168.0.10 gives c0a8000a); a
// date's copies lie in a folder of the date's name below that.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovira {

std::string DottedAddress(const std::array<std::uint8_t, 4>& address);
// Empty when `dotted` is not an IPv4 address or no cache base folder is given.
std::string ServerCacheFolder(const std::string& cacheBase, std::string_view dotted);
// A name the cache tree holds for a date: 10 characters beginning with a digit. Such a name
// never climbs out of the folder it is joined to.
bool IsCachedDateName(std::string_view name);
// Free megabytes for this user on the disk that holds `folder`, or on the disk of its nearest
// existing parent when it does not exist yet; 0 for an empty name or when nothing can be asked.
std::uint64_t FreeMegabytes(const std::string& folder);

}  // namespace tovira
