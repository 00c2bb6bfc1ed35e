// The file service of a running kalmor, on raw bytes.

#include <gtest/gtest.h>

#include <filesystem>

#include "ServedArchive.h"

namespace kalmortest {
namespace {

namespace fs = std::filesystem;

// Adds the started service to the archive fixture. The tests on it open files without authorizing
// first, so a plain Start() has to leave the local address admitted, where Start(false) in the
// next test does not.
class FileService : public ServedArchive {
  protected:
    void SetUp() override {
        ServedArchive::SetUp();
        Start();
    }
    Bytes BigPart(std::size_t offset, std::size_t size) const {
        return Bytes(bigBytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bigBytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
};

// Built on ServedArchive so that the test itself decides when the service starts and when the
// address gets authorized.
TEST_F(ServedArchive, PeersAreServedOnlyOnceTheirAddressIsAuthorized) {
    Start(false);
    FileClient early(world.portFile);
    // The result is not looked at, because the service may close the connection before or after
    // the request goes out. The close is what counts.
    early.Request(1, 0x40, 0, big);
    EXPECT_TRUE(early.ClosedByPeer());
    DirClient earlyDir(world.portDir);
    earlyDir.SendPathRequest('g', day + "/cam0");
    EXPECT_TRUE(earlyDir.ClosedByPeer());

    ASSERT_EQ(Authorize(world.portAuth, "operator", "secret"), 1);
    // New connections are needed here, since the service has ended the earlier ones.
    FileClient file(world.portFile);
    EXPECT_EQ(file.Open(big), 1);
    DirClient dir(world.portDir);
    EXPECT_TRUE(dir.Slots(day + "/cam0"));

    // Authorizing 127.0.0.1 admits that address only.
    FileClient other(world.portFile, kOtherPeer);
    other.Request(1, 0x40, 0, big);
    EXPECT_TRUE(other.ClosedByPeer());
}

TEST_F(FileService, ReadsReturnExactlyTheBytesThatRemain) {
    struct Case {
        std::size_t offset;
        std::uint32_t count;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {0, 1, 1},
        {7, 16833, 16833},
        {0, 16834, 16834},  // one whole piece
        {1, 16835, 16835},  // a piece and one byte
        {100, 3 * 16834 + 5, 3 * 16834 + 5},
        {kBigSize - 10, 100, 10},
        {kBigSize - 10, 0xFF000000u, 10},  // the largest count, served from what the file holds
        {0, 0xFF000000u, kBigSize},
        {kBigSize, 5, 0},
        {kBigSize + 50, 5, 0},
    };
    // One connection serves the whole table. Each case starts with a seek from the start of the
    // file, so no case depends on where the last one ended.
    FileClient file(world.portFile);
    ASSERT_EQ(file.Open(big), 1);
    // Taken after the open, so the difference below covers the reads alone.
    const long residentBefore = kalmor->ResidentKb();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
        ASSERT_TRUE(file.Seek(static_cast<std::int32_t>(c.offset), 0));
        const auto data = file.Read(c.count);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->size(), c.expected);
        // The size is checked above, so the bytes are compared only when the lengths agree.
        // Comparing inside EXPECT_TRUE keeps a failure from printing both buffers.
        if (data->size() == c.expected) {
            EXPECT_TRUE(*data == BigPart(c.offset, c.expected));
        }
    }
    EXPECT_LT(kalmor->ResidentKb() - residentBefore, 16 * 1024) << "a read allocated what it was asked for";
    // Reads go on from where the last one ended.
    ASSERT_TRUE(file.Seek(1000, 0));
    EXPECT_EQ(*file.Read(10), BigPart(1000, 10));
    EXPECT_EQ(*file.Read(10), BigPart(1010, 10));
}

TEST_F(FileService, CountsOfZeroOrAboveTheLimitEndTheConnection) {
    // 0xFF000001 is one more than the largest count served above. The field on the wire is signed,
    // so 0xFFFFFFFF goes out as -1.
    for (const std::uint32_t count : {0u, 0xFF000001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        FileClient file(world.portFile);
        ASSERT_EQ(file.Open(big), 1);
        ASSERT_TRUE(file.Request(4, 0, static_cast<std::int32_t>(count)));
        EXPECT_TRUE(file.ClosedByPeer());
    }
}

TEST_F(FileService, SeekLengthAndRequestsWithoutAFile) {
    FileClient file(world.portFile);
    EXPECT_EQ(file.Length(), -1);
    // Empty bytes and not nullopt: the service still answers with a count, and that count is 0.
    EXPECT_EQ(file.Read(10), Bytes());
    ASSERT_TRUE(file.Seek(5, 0));  // no reply: the next answer is the length's
    EXPECT_EQ(file.Length(), -1);

    ASSERT_EQ(file.Open(big), 1);
    EXPECT_EQ(file.Length(), static_cast<std::int32_t>(kBigSize));
    ASSERT_TRUE(file.Seek(-10, 2));
    EXPECT_EQ(*file.Read(100), BigPart(kBigSize - 10, 10));
    // The read before ran into the end and left the position there, so 20 back from it is kBigSize
    // - 20.
    ASSERT_TRUE(file.Seek(-20, 1));
    EXPECT_EQ(*file.Read(5), BigPart(kBigSize - 20, 5));
    // Position 100 is the mark for what follows: the read of 4 returns bytes 100 to 103, and the
    // read after the refused open returns byte 104.
    ASSERT_TRUE(file.Seek(100, 0));
    ASSERT_TRUE(file.Seek(100, 7));   // no such origin: nothing moves
    ASSERT_TRUE(file.Seek(-500, 0));  // before the start: nothing moves
    EXPECT_EQ(*file.Read(4), BigPart(100, 4));

    // One file per connection: a second open is refused and the first stays open.
    EXPECT_EQ(file.Open(world.root + "/Папка/файл.bin"), 0);
    EXPECT_EQ(*file.Read(1), BigPart(104, 1));
    ASSERT_TRUE(file.Request(2, 0, 0));
    EXPECT_TRUE(file.ClosedByPeer());
}

TEST_F(FileService, ModesThatWouldChangeAFileAreRefusedAndChangeNothing) {
    const std::string fresh = world.root + "/data/new.bin";
    for (const std::int32_t mode : {0x1, 0x2, 0x1000, 0x2000, 0x1001, 0x1042, 0x3002}) {
        SCOPED_TRACE(mode);
        // An existing file and a missing one are both tried, so that emptying the first or
        // creating the second would show in the checks after the loop.
        for (const std::string& path : {big, fresh}) {
            FileClient file(world.portFile);
            EXPECT_EQ(file.Open(path, mode), 0) << path;
        }
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(ReadFile(big) == bigBytes);
    for (const std::int32_t mode : {0x0, 0x40, 0x8040, 0x20}) {
        FileClient file(world.portFile);
        EXPECT_EQ(file.Open(big, mode), 1) << mode;
    }
}

}  // namespace
}  // namespace kalmortest
