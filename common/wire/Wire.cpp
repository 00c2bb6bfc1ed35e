/*
 * Converts the protocol's structures to and from fixed-size byte records. Encoders start from a
 * zeroed buffer and write each field at its named offset through the Put helpers; decoders read
 * the same offsets through the Get helpers, so an offset changed here changes both directions.
 * Texts sit in fixed fields padded with zeros, and one too long for its field is cut silently. The
 * helpers do no bounds checks of their own: the offsets must fit the record sizes declared in the
 * header.
 */
#include "Wire.h"

#include <algorithm>

namespace tovira::wire {

namespace {

void PutU32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value) {
    // Shifting instead of copying memory keeps the order the same on any host: 0x01020304 is
    // stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutI32(std::span<std::uint8_t> out, std::size_t at, std::int32_t value) {
    PutU32(out, at, static_cast<std::uint32_t>(value));
}

void PutU64(std::span<std::uint8_t> out, std::size_t at, std::uint64_t value) {
    PutU32(out, at, static_cast<std::uint32_t>(value));
    PutU32(out, at + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint32_t GetU32(std::span<const std::uint8_t> in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    return value;
}

std::int32_t GetI32(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::int32_t>(GetU32(in, at));
}

std::uint64_t GetU64(std::span<const std::uint8_t> in, std::size_t at) {
    // The upper half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return GetU32(in, at) | (static_cast<std::uint64_t>(GetU32(in, at + 4)) << 32);
}

// Copies at most size - 1 bytes, so the field always ends in a NUL; the rest stays zero.
void PutText(std::span<std::uint8_t> out, std::size_t at, std::size_t size, const std::string& text) {
    // The field size must be at least 1, or the unsigned subtraction wraps around.
    const std::size_t n = std::min(text.size(), size - 1);
    // No NUL is written here; the terminator is a byte left over from the zeroed buffer, so the
    // encoders must not reuse a filled one.
    std::copy_n(text.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(at));
}

std::string GetText(std::span<const std::uint8_t> in, std::size_t at, std::size_t size) {
    return FieldText(in.subspan(at, size));
}

// AuthRequest
constexpr std::size_t kCredentialField = 64;
// AuthReply
constexpr std::size_t kRootSlots = 255;
// The 255 slots of 255 bytes end at 65025; the count follows at the next multiple of 4, and its 4
// bytes end the record at 65032.
constexpr std::size_t kReplyCountAt = 65028;
// UserRecord
constexpr std::size_t kUserAt = 8, kUserSize = 30;
// Follows the user field directly: 8 + 30 = 38.
constexpr std::size_t kPasswordAt = 38;
// The 100 entries of 16 bytes run from 1088 to 2688; the decoder leaves the rest of the 5168-byte
// record unread.
constexpr std::size_t kAdmittedAt = 1088, kAdmittedSize = 16;
// ServerRecord
constexpr std::size_t kServerTextSize = 512;
// The name fills bytes 0 to 511; address, caching and size take 4 bytes each, and the folder text
// from 524 ends the record at 524 + 512 = 1036.
constexpr std::size_t kServerAddressAt = 512, kServerCachingAt = 516, kServerSizeAt = 520;
constexpr std::size_t kServerFolderAt = 524;
// DirEntry
constexpr std::size_t kEntryCreationAt = 4, kEntryAccessAt = 12, kEntryWriteAt = 20;
// The size is stored with its upper half first, unlike the 64-bit times, so it is handled as two
// separate 32-bit values.
constexpr std::size_t kEntrySizeHighAt = 28, kEntrySizeLowAt = 32;
// Bytes 36 to 43, between the size and the name, belong to no field: they are sent as zero and
// ignored on reading.
constexpr std::size_t kEntryNameAt = 44, kEntryNameSize = 260;
constexpr std::size_t kEntryShortAt = 304, kEntryShortSize = 14;
// FileRequest
constexpr std::size_t kRequestModeAt = 4, kRequestCountAt = 8, kRequestPathAt = 12;

}  // namespace

std::string FieldText(std::span<const std::uint8_t> field) {
    // A field without a NUL is taken whole, since find then returns its end.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

std::array<std::uint8_t, kAuthRequestSize> EncodeAuthRequest(const AuthRequest& request) {
    std::array<std::uint8_t, kAuthRequestSize> out{};
    PutText(out, 0, kCredentialField, request.user);
    PutText(out, kCredentialField, kCredentialField, request.password);
    return out;
}

AuthRequest DecodeAuthRequest(std::span<const std::uint8_t> bytes) {
    // Copying into a full-size buffer keeps the field reads in range whatever length arrived. With
    // 70 bytes, the password is read from the last 6; bytes beyond 128 are ignored.
    std::array<std::uint8_t, kAuthRequestSize> whole{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), whole.size()), whole.begin());
    return {GetText(whole, 0, kCredentialField), GetText(whole, kCredentialField, kCredentialField)};
}

std::vector<std::uint8_t> EncodeAuthReply(const AuthReply& reply) {
    std::vector<std::uint8_t> out(kAuthReplySize, 0);
    // Roots beyond the 255 slots are dropped, and each kept one is cut to 254 bytes.
    const std::size_t slots = std::min(reply.roots.size(), kRootSlots);
    for (std::size_t i = 0; i < slots; ++i) PutText(out, kRootSlotSize * i, kRootSlotSize, reply.roots[i]);
    // The count is written as given, not taken from the roots, so that -1 can signal a refusal;
    // the caller keeps the two in agreement.
    PutI32(out, kReplyCountAt, reply.count);
    return out;
}

AuthReply DecodeAuthReply(std::span<const std::uint8_t, kAuthReplySize> bytes) {
    AuthReply reply;
    reply.count = GetI32(bytes, kReplyCountAt);
    // A count past the slots the reply holds cannot be honoured; take what is there.
    const std::size_t slots = reply.count > 0 ? std::min<std::size_t>(reply.count, kRootSlots) : 0;
    // A count of 300 yields 255 roots while reply.count stays 300; -1 or 0 yields none. The sign
    // is tested before the conversion to an unsigned type, where -1 would turn into a huge number.
    for (std::size_t i = 0; i < slots; ++i)
        reply.roots.push_back(GetText(bytes, kRootSlotSize * i, kRootSlotSize));
    return reply;
}

UserRecord DecodeUserRecord(std::span<const std::uint8_t, kUserRecordSize> bytes) {
    UserRecord record;
    record.user = GetText(bytes, kUserAt, kUserSize);
    // The password runs to its NUL, which the administration program puts before the addresses.
    record.password = GetText(bytes, kPasswordAt, kAdmittedAt - kPasswordAt);
    // Unused entries stay in place as empty strings, so an index here matches the position in the
    // record.
    for (std::size_t k = 0; k < record.admitted.size(); ++k) {
        record.admitted[k] = GetText(bytes, kAdmittedAt + kAdmittedSize * k, kAdmittedSize);
    }
    return record;
}

std::array<std::uint8_t, kServerRecordSize> EncodeServerRecord(const ServerRecord& record) {
    std::array<std::uint8_t, kServerRecordSize> out{};
    PutText(out, 0, kServerTextSize, record.name);
    // The octets are copied as they stand, first octet first, with no conversion through an
    // integer.
    std::copy(record.address.begin(), record.address.end(), out.begin() + kServerAddressAt);
    PutI32(out, kServerCachingAt, record.caching);
    PutI32(out, kServerSizeAt, record.cacheMegabytes);
    PutText(out, kServerFolderAt, kServerTextSize, record.cacheFolder);
    return out;
}

ServerRecord DecodeServerRecord(std::span<const std::uint8_t, kServerRecordSize> bytes) {
    ServerRecord record;
    record.name = GetText(bytes, 0, kServerTextSize);
    std::copy_n(bytes.begin() + kServerAddressAt, 4, record.address.begin());
    record.caching = GetI32(bytes, kServerCachingAt);
    record.cacheMegabytes = GetI32(bytes, kServerSizeAt);
    record.cacheFolder = GetText(bytes, kServerFolderAt, kServerTextSize);
    return record;
}

std::array<std::uint8_t, kDirEntrySize> EncodeDirEntry(const DirEntry& entry) {
    std::array<std::uint8_t, kDirEntrySize> out{};
    PutU32(out, 0, entry.attributes);
    PutU64(out, kEntryCreationAt, entry.creationTime);
    PutU64(out, kEntryAccessAt, entry.accessTime);
    PutU64(out, kEntryWriteAt, entry.writeTime);
    // A size of 5 GiB, 0x140000000, is stored as 1 here and 0x40000000 in the low half.
    PutU32(out, kEntrySizeHighAt, static_cast<std::uint32_t>(entry.size >> 32));
    PutU32(out, kEntrySizeLowAt, static_cast<std::uint32_t>(entry.size));
    PutText(out, kEntryNameAt, kEntryNameSize, entry.name);
    PutText(out, kEntryShortAt, kEntryShortSize, entry.shortName);
    return out;
}

DirEntry DecodeDirEntry(std::span<const std::uint8_t, kDirEntrySize> bytes) {
    DirEntry entry;
    entry.attributes = GetU32(bytes, 0);
    entry.creationTime = GetU64(bytes, kEntryCreationAt);
    entry.accessTime = GetU64(bytes, kEntryAccessAt);
    entry.writeTime = GetU64(bytes, kEntryWriteAt);
    entry.size =
        (static_cast<std::uint64_t>(GetU32(bytes, kEntrySizeHighAt)) << 32) | GetU32(bytes, kEntrySizeLowAt);
    entry.name = GetText(bytes, kEntryNameAt, kEntryNameSize);
    entry.shortName = GetText(bytes, kEntryShortAt, kEntryShortSize);
    return entry;
}

std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
    // The span covers 134774 days of 86400 seconds.
    constexpr std::int64_t kSeconds1601To1970 = 11644473600;
    const std::int64_t since1601 = seconds + kSeconds1601To1970;
    if (since1601 < 0) return 0;  // before the file time's epoch: nothing to say
    // Ten million ticks make a second, and a remainder under 100 ns is dropped: 1 second and 250
    // ns adds 10,000,002 ticks to the value for 1970.
    return static_cast<std::uint64_t>(since1601) * 10'000'000u +
           static_cast<std::uint64_t>(nanoseconds / 100);
}

std::array<std::uint8_t, kFileRequestSize> EncodeFileRequest(const FileRequest& request) {
    std::array<std::uint8_t, kFileRequestSize> out{};
    // The command takes one byte; the three after it stay zero so that the integers start at
    // offset 4.
    out[0] = request.command;
    PutI32(out, kRequestModeAt, request.modeOrOrigin);
    PutI32(out, kRequestCountAt, request.countOrOffset);
    PutText(out, kRequestPathAt, kFileRequestPathSize, request.path);
    return out;
}

FileRequest DecodeFileRequest(std::span<const std::uint8_t, kFileRequestSize> bytes) {
    FileRequest request;
    // The byte is passed on without a check against FileCommand, so values outside the enumeration
    // reach the caller too.
    request.command = bytes[0];
    request.modeOrOrigin = GetI32(bytes, kRequestModeAt);
    request.countOrOffset = GetI32(bytes, kRequestCountAt);
    request.path = GetText(bytes, kRequestPathAt, kFileRequestPathSize);
    return request;
}

}  // namespace tovira::wire
