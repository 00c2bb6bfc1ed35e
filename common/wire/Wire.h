#pragma once
// Records that cross the network between the player and the recording server's service, and
// the user records of the recorder's file.cfg. Encoded and decoded byte by byte, little-endian;
// texts are Windows-1251 bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovira::wire {

// --- Discovery and authorization, port 55888 --------------------------------------------------
constexpr std::uint8_t kCommandServerName = 1;
constexpr std::uint8_t kCommandAuthorize = 2;
constexpr std::size_t kServerNameReceive = 256;

struct AuthRequest {
    std::string user;      // at most 63 bytes are sent
    std::string password;  // at most 63 bytes are sent
};
constexpr std::size_t kAuthRequestSize = 128;
std::array<std::uint8_t, kAuthRequestSize> EncodeAuthRequest(const AuthRequest& request);
// Fields end at their first NUL and never past their 64 bytes; a short arrival is zero-filled.
AuthRequest DecodeAuthRequest(std::span<const std::uint8_t> bytes);

constexpr std::size_t kAuthReplySize = 65032;
constexpr std::size_t kRootSlotSize = 255;
constexpr int kMaxReplyRoots = 254;
struct AuthReply {
    std::int32_t count = 0;          // -1 refused; otherwise the number of roots
    std::vector<std::string> roots;  // the first `count` slots
};
std::vector<std::uint8_t> EncodeAuthReply(const AuthReply& reply);
AuthReply DecodeAuthReply(std::span<const std::uint8_t, kAuthReplySize> bytes);

// --- file.cfg ---------------------------------------------------------------------------------
constexpr std::size_t kUserRecordSize = 5168;
constexpr int kAdmittedEntries = 100;
struct UserRecord {
    std::string user;
    std::string password;
    std::array<std::string, kAdmittedEntries> admitted;  // host names or dotted addresses
};
UserRecord DecodeUserRecord(std::span<const std::uint8_t, kUserRecordSize> bytes);

// --- The player's server entry, kept in kelmo.cfg ---------------------------------------------
constexpr std::size_t kServerRecordSize = 1036;
struct ServerRecord {
    std::string name;
    std::array<std::uint8_t, 4> address{};  // first octet first
    std::int32_t caching = 0;
    std::int32_t cacheMegabytes = 0;
    std::string cacheFolder;
};
std::array<std::uint8_t, kServerRecordSize> EncodeServerRecord(const ServerRecord& record);
ServerRecord DecodeServerRecord(std::span<const std::uint8_t, kServerRecordSize> bytes);

// --- Directory service, port 52999 ------------------------------------------------------------
constexpr std::size_t kMaxRequestPath = 254;
constexpr std::size_t kDirEntrySize = 320;
struct DirEntry {
    std::uint32_t attributes = 0;                                   // 0x10 folder
    std::uint64_t creationTime = 0, accessTime = 0, writeTime = 0;  // 100 ns ticks since 1601
    std::uint64_t size = 0;
    std::string name;       // at most 259 bytes
    std::string shortName;  // at most 13 bytes
};
constexpr std::uint32_t kAttributeFolder = 0x10;
constexpr std::uint32_t kAttributeArchive = 0x20;
std::array<std::uint8_t, kDirEntrySize> EncodeDirEntry(const DirEntry& entry);
DirEntry DecodeDirEntry(std::span<const std::uint8_t, kDirEntrySize> bytes);
// Seconds and nanoseconds since 1970 as 100 ns ticks since 1601.
std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);

// --- File service, port 53000 -----------------------------------------------------------------
constexpr std::size_t kFileRequestSize = 140;
constexpr std::size_t kFileRequestPathSize = 128;
constexpr std::size_t kReadPiece = 16834;  // the service's piece size, as its players expect
enum class FileCommand : std::uint8_t { Open = 1, Close = 2, Seek = 3, Read = 4, Length = 5 };
struct FileRequest {
    std::uint8_t command = 0;
    std::int32_t modeOrOrigin = 0;
    std::int32_t countOrOffset = 0;
    std::string path;  // at most 127 bytes
};
std::array<std::uint8_t, kFileRequestSize> EncodeFileRequest(const FileRequest& request);
FileRequest DecodeFileRequest(std::span<const std::uint8_t, kFileRequestSize> bytes);

// A NUL-terminated text of a fixed field: the bytes before the first NUL, never past the field.
std::string FieldText(std::span<const std::uint8_t> field);

}  // namespace tovira::wire
