#pragma once
// "kelmo.cfg": the servers the user chose, a plain sequence of 1036-byte server records in list
// order, no header. A user can hand us any file under that name: reading never fails, it takes
// what is there.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Wire.h"

namespace tovira {

inline constexpr const char* kServerListName = "kelmo.cfg";

// Every whole record, and a short last piece as a record whose rest is zero.
std::vector<wire::ServerRecord> ParseServerList(std::span<const std::uint8_t> bytes);
// The list in the file; empty when it is missing or unreadable. Files past `kMaxListBytes` are
// read only that far.
inline constexpr std::size_t kMaxListBytes = 64 * 1024 * 1024;
std::vector<wire::ServerRecord> ReadServerList(const std::string& path);
// Replaces the file whole (a temporary file renamed over it), so that a failed write leaves the
// list before it rather than half of it. False when it could not be written.
bool WriteServerList(const std::string& path, const std::vector<wire::ServerRecord>& records);

}  // namespace tovira
