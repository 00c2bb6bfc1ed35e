/*
 * Tests that a list of server records survives writing and reading, and how ParseServerList treats
 * bytes that do not form whole, well-ended records. The file is nothing but fixed-size records one
 * after another, so the tests build input with EncodeServerRecord or by hand and cut it at chosen
 * offsets. Neither flaw is rejected: a text without its end is cut, and a short tail becomes a
 * record.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "net/ServerList.h"

namespace tovira {
namespace {

std::string Bytes(const std::vector<wire::ServerRecord>& records) {
    std::string bytes;
    for (const wire::ServerRecord& r : records) {
        const auto b = wire::EncodeServerRecord(r);
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return bytes;
}

bool Same(const wire::ServerRecord& a, const wire::ServerRecord& b) {
    return a.name == b.name && a.address == b.address && a.caching == b.caching &&
           a.cacheMegabytes == b.cacheMegabytes && a.cacheFolder == b.cacheFolder;
}

const wire::ServerRecord kFirst{"Post 1", {127, 0, 0, 1}, 1, 500, "/var/cache/a"};
// The name holds bytes that are not valid UTF-8; they must come back unchanged. Caching and cache
// size are 0 here, so the short-tail test can expect 0 at every cut.
const wire::ServerRecord kSecond{"\xCF\xEE\xF1\xF2 2", {10, 1, 2, 3}, 0, 0, "/home/u/temp"};

TEST(ServerList, WrittenListReadsBackInOrder) {
    test::TempDir dir;
    const std::string path = dir / kServerListName;
    EXPECT_TRUE(ReadServerList(path).empty()) << "a missing file is an empty list";
    ASSERT_TRUE(WriteServerList(path, {kFirst, kSecond}));
    EXPECT_EQ(std::filesystem::file_size(path), 2 * wire::kServerRecordSize) << "no header";
    const auto back = ReadServerList(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(Same(back[0], kFirst));
    EXPECT_TRUE(Same(back[1], kSecond));

    ASSERT_TRUE(WriteServerList(path, {}));
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "written anew, not appended";
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    // A missing folder is not created: the write reports failure.
    EXPECT_FALSE(WriteServerList(dir / "missing/kelmo.cfg", {kFirst}));
}

// A last piece shorter than a record is a record whose rest is zero.
TEST(ServerList, TextWithoutItsNulIsCutToWhatARecordHolds) {
    // One whole record, so the missing NULs are what is tested. Each text has 512 bytes, the last
    // of which is given up for the NUL, so 511 characters come back.
    std::string bytes(wire::kServerRecordSize, '\0');
    std::fill_n(bytes.begin(), 512, 'n');        // name without NUL
    std::fill_n(bytes.begin() + 524, 512, 'f');  // cache folder without NUL
    const auto list =
        ParseServerList(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, std::string(511, 'n'));
    EXPECT_EQ(list[0].cacheFolder, std::string(511, 'f'));
}

TEST(ServerList, ShortLastPieceIsZeroFilled) {
    const std::string whole = Bytes({kFirst, kSecond});
    struct Case {
        std::size_t cut;  // bytes of the second record kept
        std::string name, folder;
        std::int32_t caching;
        std::array<std::uint8_t, 4> address;
    };
    const Case cases[] = {
        {1, "\xCF", "", 0, {0, 0, 0, 0}},
        {514, kSecond.name, "", 0, {10, 1, 0, 0}},    // half the address
        {526, kSecond.name, "/h", 0, {10, 1, 2, 3}},  // two bytes of the folder
    };
    for (const Case& c : cases) {
        // The name takes bytes 0 to 511 and the address starts at 512, so a cut of 514 keeps 10
        // and 1, and the zero fill makes it 10.1.0.0. The folder starts at 524, so 526 keeps "/h"
        // and the filled zeros end the text.
        const std::string bytes = whole.substr(0, wire::kServerRecordSize + c.cut);
        const auto list =
            ParseServerList(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_EQ(list.size(), 2u) << c.cut;
        EXPECT_TRUE(Same(list[0], kFirst)) << c.cut;
        EXPECT_EQ(list[1].name, c.name) << c.cut;
        EXPECT_EQ(list[1].address, c.address) << c.cut;
        EXPECT_EQ(list[1].cacheFolder, c.folder) << c.cut;
        EXPECT_EQ(list[1].caching, c.caching) << c.cut;
        EXPECT_EQ(list[1].cacheMegabytes, 0) << c.cut;
    }
}

}  // namespace
}  // namespace tovira
