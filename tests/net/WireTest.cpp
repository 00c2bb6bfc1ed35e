/*
 * Checks the encoders and decoders of the fixed-size records exchanged with the peers. The
 * WireLayout tests compare raw bytes with literal offsets, because a round trip alone would still
 * pass if encoder and decoder shared the same wrong position. The WireRoundTrip tests then cover
 * values at their limits, texts too long for their field, and short or absurd input. The WireText
 * tests cover the helpers for text fields and file times. Numbers are little-endian, and texts are
 * NUL-ended bytes in zero-filled fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Wire.h"

namespace tovira::wire {
namespace {

// Copies into a string so that NULs and high bytes compare like any others. There is no bounds
// check: offset + size must lie within the record.
std::string At(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// Built by shifts, so the result does not depend on the host's byte order: 0x01020304 becomes 04
// 03 02 01.
std::string Le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// `to` is excluded, so an end can be given as the offset of the next field.
bool ZeroFrom(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// The byte positions of every record, as the peers read them.
TEST(WireLayout, AuthRequestFieldsAt0And64) {
    const auto bytes = EncodeAuthRequest({"oper", "s3cret"});
    // The explicit length keeps the NUL in the expected string; built from the literal alone it
    // would stop before it, and the terminator would go unchecked.
    EXPECT_EQ(At(bytes, 0, 5), std::string("oper\0", 5));
    EXPECT_EQ(At(bytes, 64, 7), std::string("s3cret\0", 7));
    // "oper" and its NUL end at 5, and the password's end at 64 + 7 = 71; the rest of both 64-byte
    // fields must be zero, with no leftover memory sent.
    EXPECT_TRUE(ZeroFrom(bytes, 5, 64));
    EXPECT_TRUE(ZeroFrom(bytes, 71, 128));
}

TEST(WireLayout, AuthReplySlotsEvery255AndCountAt65028) {
    const auto bytes = EncodeAuthReply({3, {"D:\\Arch", "/srv/a", "E:\\"}});
    // 255 slots of 255 bytes end at 65025; the count starts at the next multiple of 4, 65028, and
    // its 4 bytes bring the record to 65032.
    ASSERT_EQ(bytes.size(), 65032u);
    EXPECT_EQ(At(bytes, 0, 8), std::string("D:\\Arch\0", 8));
    EXPECT_EQ(At(bytes, 255, 7), std::string("/srv/a\0", 7));
    EXPECT_EQ(At(bytes, 510, 4), std::string("E:\\\0", 4));
    EXPECT_EQ(At(bytes, 65028, 4), Le32(3));
    // Three used slots end at 3 * 255 = 765. The range covers the unused slots and the three bytes
    // between the last slot and the count.
    EXPECT_TRUE(ZeroFrom(bytes, 765, 65028));

    EXPECT_EQ(At(EncodeAuthReply({-1, {}}), 65028, 4), "\xFF\xFF\xFF\xFF");
}

TEST(WireLayout, FileRequestFields) {
    const auto bytes = EncodeFileRequest({4, 0x40, 0x01020304, "D:\\a\\1.vid"});
    EXPECT_EQ(bytes[0], 4);
    // The command takes one byte; three zero bytes follow so that the next number starts at 4.
    EXPECT_TRUE(ZeroFrom(bytes, 1, 4));
    EXPECT_EQ(At(bytes, 4, 4), Le32(0x40));
    EXPECT_EQ(At(bytes, 8, 4), Le32(0x01020304));
    EXPECT_EQ(At(bytes, 12, 11), std::string("D:\\a\\1.vid\0", 11));
    // The path's ten characters and NUL end at 12 + 11 = 23, and its field runs to 140, which
    // makes it 128 bytes wide.
    EXPECT_TRUE(ZeroFrom(bytes, 23, 140));
    // Negative numbers travel as two's complement, lowest byte first, so -2 starts with FE.
    EXPECT_EQ(At(EncodeFileRequest({3, 0, -2, ""}), 8, 4), "\xFE\xFF\xFF\xFF");
}

TEST(WireLayout, DirEntryFields) {
    DirEntry entry;
    entry.attributes = 0x20;
    // Every byte of the three times is different, so a swapped half or a mixed-up field shows in
    // the comparison.
    entry.creationTime = 0x1112131415161718;
    entry.accessTime = 0x2122232425262728;
    entry.writeTime = 0x3132333435363738;
    // The halves, 5 and 7, differ so that their order can be seen: unlike the times, the size puts
    // its high half first.
    entry.size = 0x0000000500000007;
    entry.name = "315.vid";
    entry.shortName = "315~1.VID";
    const auto bytes = EncodeDirEntry(entry);
    EXPECT_EQ(At(bytes, 0, 4), Le32(0x20));
    EXPECT_EQ(At(bytes, 4, 8), "\x18\x17\x16\x15\x14\x13\x12\x11");  // low 32 bits first
    EXPECT_EQ(At(bytes, 12, 4), "\x28\x27\x26\x25");
    EXPECT_EQ(At(bytes, 20, 4), "\x38\x37\x36\x35");
    EXPECT_EQ(At(bytes, 28, 4), Le32(5));  // high half before low half
    EXPECT_EQ(At(bytes, 32, 4), Le32(7));
    EXPECT_TRUE(ZeroFrom(bytes, 36, 44));
    EXPECT_EQ(At(bytes, 44, 8), std::string("315.vid\0", 8));
    // The name field runs from 44 to 304, 260 bytes in all, and the short name follows it
    // directly.
    EXPECT_TRUE(ZeroFrom(bytes, 52, 304));
    EXPECT_EQ(At(bytes, 304, 10), std::string("315~1.VID\0", 10));
    EXPECT_TRUE(ZeroFrom(bytes, 314, 320));
}

TEST(WireLayout, ServerRecordFields) {
    const auto bytes = EncodeServerRecord({"Post 1", {192, 168, 0, 7}, 1, 500, "/var/cache/tovira"});
    EXPECT_EQ(At(bytes, 0, 7), std::string("Post 1\0", 7));
    EXPECT_TRUE(ZeroFrom(bytes, 7, 512));
    // The length must be given because the address contains a zero octet, where a plain literal
    // would end.
    EXPECT_EQ(At(bytes, 512, 4), std::string("\xC0\xA8\x00\x07", 4));  // first octet first
    EXPECT_EQ(At(bytes, 516, 4), Le32(1));
    EXPECT_EQ(At(bytes, 520, 4), Le32(500));
    EXPECT_EQ(At(bytes, 524, 18), std::string("/var/cache/tovira\0", 18));
    // The folder field is 512 bytes like the name: 524 + 512 = 1036, the end of the range.
    EXPECT_TRUE(ZeroFrom(bytes, 542, 1036));
}

TEST(WireLayout, UserRecordFields) {
    std::array<std::uint8_t, kUserRecordSize> bytes{};
    std::memset(bytes.data(), 0xAA, 8);  // not interpreted
    std::memcpy(&bytes[8], "ivanov", 6);
    // The bytes after the NUL stand for leftovers in the field; they must not reach the password.
    std::memcpy(&bytes[38], "pw\0junk", 7);
    std::memcpy(&bytes[1088], "0.0.0.0", 7);
    // Entry i starts at 1088 + 16 * i, so this last one, 99, starts at 2672.
    std::memcpy(&bytes[1088 + 16 * 99], "host-99", 7);
    const UserRecord record = DecodeUserRecord(bytes);
    EXPECT_EQ(record.user, "ivanov");
    EXPECT_EQ(record.password, "pw");
    EXPECT_EQ(record.admitted[0], "0.0.0.0");
    EXPECT_EQ(record.admitted[1], "");
    EXPECT_EQ(record.admitted[99], "host-99");
}

TEST(WireLayout, UserRecordFieldsStopAtTheirEnds) {
    std::array<std::uint8_t, kUserRecordSize> bytes{};
    std::memset(&bytes[8], 'u', 30);           // user without its NUL runs into the password
    std::memset(&bytes[38], 'p', 1088 - 38);   // password without a NUL before the addresses
    std::memset(&bytes[1088], '1', 16 * 100);  // every address entry full
    const UserRecord record = DecodeUserRecord(bytes);
    // Each text gets the full width of its field and no more: 38 - 8 = 30 bytes for the user, 1088
    // - 38 = 1050 for the password, 16 for an address entry.
    EXPECT_EQ(record.user, std::string(30, 'u'));
    EXPECT_EQ(record.password, std::string(1050, 'p'));
    EXPECT_EQ(record.admitted[42], std::string(16, '1'));
}

// Encode then decode gives back what went in; texts longer than their field keep the bytes that
// fit before the field's NUL.
TEST(WireRoundTrip, AuthRequest) {
    struct Case {
        std::string user, password, wantUser, wantPassword;
    };
    // Bytes above 0x7F must pass through unchanged, whatever their encoding. 63 characters are the
    // most that fit a 64-byte field with its NUL, so 64 and 200 are both cut to 63.
    const std::vector<Case> cases = {
        {"", "", "", ""},
        {"a", "b", "a", "b"},
        {"\xC8\xE2\xE0\xED", "\xEF\xE0\xF0\xEE\xEB\xFC", "\xC8\xE2\xE0\xED", "\xEF\xE0\xF0\xEE\xEB\xFC"},
        {std::string(63, 'u'), std::string(63, 'p'), std::string(63, 'u'), std::string(63, 'p')},
        {std::string(64, 'u'), std::string(200, 'p'), std::string(63, 'u'), std::string(63, 'p')},
    };
    for (const Case& c : cases) {
        const AuthRequest back = DecodeAuthRequest(EncodeAuthRequest({c.user, c.password}));
        EXPECT_EQ(back.user, c.wantUser);
        EXPECT_EQ(back.password, c.wantPassword);
    }
}

TEST(WireRoundTrip, ShortAuthRequestIsZeroFilled) {
    const std::vector<std::uint8_t> partial = {'b', 'o', 's', 's'};  // arrived without the rest
    const AuthRequest request = DecodeAuthRequest(partial);
    EXPECT_EQ(request.user, "boss");
    EXPECT_EQ(request.password, "");
    // No bytes at all is accepted too and reads as an empty user.
    EXPECT_EQ(DecodeAuthRequest({}).user, "");
}

TEST(WireRoundTrip, AuthReply) {
    struct Case {
        AuthReply in;
        std::int32_t wantCount;
        std::vector<std::string> wantRoots;
    };
    std::vector<std::string> many(254);
    // Distinct texts, "/r/0" to "/r/253", so that a root read from the wrong slot is noticed.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = "/r/" + std::to_string(i);
    // The 300-character root is cut to 254, one less than its 255-byte slot, to leave room for the
    // NUL.
    const std::vector<Case> cases = {
        {{-1, {}}, -1, {}},
        {{0, {}}, 0, {}},
        {{2, {"C:\\Video", "D:\\Video"}}, 2, {"C:\\Video", "D:\\Video"}},
        {{1, {std::string(300, 'x')}}, 1, {std::string(254, 'x')}},
        {{254, many}, 254, many},
    };
    for (const Case& c : cases) {
        const auto bytes = EncodeAuthReply(c.in);
        // The decoder takes a span whose length is part of its type. Building one from a pointer
        // and size requires that size to be exactly kAuthReplySize.
        const AuthReply back =
            DecodeAuthReply(std::span<const std::uint8_t, kAuthReplySize>(bytes.data(), bytes.size()));
        EXPECT_EQ(back.count, c.wantCount);
        EXPECT_EQ(back.roots, c.wantRoots);
    }
}

TEST(WireRoundTrip, AuthReplyCountBeyondTheSlotsTakesOnlyTheSlots) {
    std::vector<std::uint8_t> bytes(kAuthReplySize, 0);
    bytes[65028] = 0xFF;
    bytes[65029] = 0xFF;
    bytes[65030] = 0xFF;
    bytes[65031] = 0x7F;  // count 2^31 - 1 from a hostile server
    const auto reply =
        DecodeAuthReply(std::span<const std::uint8_t, kAuthReplySize>(bytes.data(), bytes.size()));
    // The slots are all zero, yet 255 roots come back: empty slots within the count are kept as
    // empty texts.
    EXPECT_EQ(reply.roots.size(), 255u);
    // The bytes now read FF FF FF 80, which is 0x80FFFFFF or -2130706433.
    bytes[65031] = 0x80;  // a negative count other than -1 carries no roots either
    EXPECT_TRUE(DecodeAuthReply(std::span<const std::uint8_t, kAuthReplySize>(bytes.data(), bytes.size()))
                    .roots.empty());
}

TEST(WireRoundTrip, FileRequest) {
    // Command 200 shows that the byte is neither range-checked nor treated as signed. The lowest
    // 32-bit value is written as a subtraction because 2147483648 does not fit an int. A path of
    // 127 characters just fits its field.
    const std::vector<FileRequest> cases = {
        {1, 0x40, 0, "/srv/archive/01-02-2024/cam0/315.vid"},
        {2, 0, 0, ""},
        {3, 2, -100, ""},
        {4, 0, 100000, ""},
        {5, 0, 0, ""},
        {1, 0, 0, std::string(127, 'p')},
        {200, -1, -2147483647 - 1, "\xE0\xE1"},
    };
    for (const FileRequest& c : cases) {
        const FileRequest back = DecodeFileRequest(EncodeFileRequest(c));
        EXPECT_EQ(back.command, c.command);
        EXPECT_EQ(back.modeOrOrigin, c.modeOrOrigin);
        EXPECT_EQ(back.countOrOffset, c.countOrOffset);
        EXPECT_EQ(back.path, c.path);
    }
    EXPECT_EQ(DecodeFileRequest(EncodeFileRequest({1, 0, 0, std::string(128, 'p')})).path,
              std::string(127, 'p'));
}

TEST(WireRoundTrip, DirEntry) {
    std::vector<DirEntry> cases(4);
    cases[0].name = ".";
    cases[0].attributes = kAttributeFolder;
    cases[1] = {kAttributeArchive, 1, 2, 3, 0xFFFFFFFFFFFFFFFF, "719.vid", ""};
    // 2^32 splits into a high half of 1 and a low half of 0, so dropping the high half would read
    // back as 0. The names, 259 and 13 characters, are the longest their fields hold with a NUL.
    cases[2] = {0xFFFFFFFF, ~0ull, 0, ~0ull, 4'294'967'296ull, std::string(259, 'n'), std::string(13, 's')};
    cases[3] = {0, 0, 0, 0, 0, "\xEA\xE0\xEC\xE5\xF0\xE0", "CAM~1"};
    for (const DirEntry& c : cases) {
        const DirEntry back = DecodeDirEntry(EncodeDirEntry(c));
        EXPECT_EQ(back.attributes, c.attributes);
        EXPECT_EQ(back.creationTime, c.creationTime);
        EXPECT_EQ(back.accessTime, c.accessTime);
        EXPECT_EQ(back.writeTime, c.writeTime);
        EXPECT_EQ(back.size, c.size);
        EXPECT_EQ(back.name, c.name);
        EXPECT_EQ(back.shortName, c.shortName);
    }
}

TEST(WireRoundTrip, ServerRecord) {
    // Covers a default record and one with every text at 511 characters, the longest that keeps
    // its NUL in 512 bytes.
    const std::vector<ServerRecord> cases = {
        {},
        {"NONAME", {127, 0, 0, 1}, 0, 0, "/home/u/.local/share/tovira/cache"},
        {std::string(511, 'n'), {255, 255, 255, 255}, 1, 2147483647, std::string(511, 'f')},
    };
    for (const ServerRecord& c : cases) {
        const ServerRecord back = DecodeServerRecord(EncodeServerRecord(c));
        EXPECT_EQ(back.name, c.name);
        EXPECT_EQ(back.address, c.address);
        EXPECT_EQ(back.caching, c.caching);
        EXPECT_EQ(back.cacheMegabytes, c.cacheMegabytes);
        EXPECT_EQ(back.cacheFolder, c.cacheFolder);
    }
}

TEST(WireText, FieldTextStopsAtTheFirstNulOrTheFieldEnd) {
    struct Case {
        std::string field, want;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {std::string("\0abc", 4), ""},
        {std::string("ab\0cd", 5), "ab"},
        {"abcd", "abcd"},
        {std::string("\xFF\xFE\0", 3), "\xFF\xFE"},
    };
    for (const Case& c : cases) {
        // Copied by iterators, so the NULs inside the field survive.
        const std::vector<std::uint8_t> bytes(c.field.begin(), c.field.end());
        EXPECT_EQ(FieldText(bytes), c.want);
    }
}

TEST(WireText, FileTimeCountsFrom1601) {
    // File times count 100 ns steps: the 11644473600 seconds from 1601 to 1970 times 10,000,000.
    EXPECT_EQ(FileTimeFromUnix(0, 0), 116444736000000000ull);
    // One second is 10,000,000 steps and 999,999,999 ns gives 9,999,999 more; the remaining 99 ns
    // are dropped.
    EXPECT_EQ(FileTimeFromUnix(1, 999'999'999), 116444736000000000ull + 19'999'999);
    EXPECT_EQ(FileTimeFromUnix(-11644473600, 0), 0u);
    // One second before 1601 would be negative, which an unsigned result cannot hold, so it stays
    // at 0 instead of wrapping to a huge time.
    EXPECT_EQ(FileTimeFromUnix(-11644473601, 0), 0u);
}

}  // namespace
}  // namespace tovira::wire
