#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "FakeServer.h"
#include "Wire.h"
#include "net/RemoteFile.h"

namespace tovira {
namespace {

using test::FakeServer;

// The file service as its clients see it, over one file held in memory. Read replies go out in
// pieces of 16834 bytes with a pause between them, so the client sees them arrive apart.
struct FileService {
    std::string content;
    std::atomic<std::int32_t> openReply{1};
    std::vector<wire::FileRequest> requests;  // written by the server thread; read after Stop

    void operator()(platform::Socket& s) {
        std::size_t position = 0;
        std::array<std::uint8_t, wire::kFileRequestSize> block{};
        while (s.ReceiveAll(block.data(), block.size())) {
            const wire::FileRequest r = wire::DecodeFileRequest(block);
            requests.push_back(r);
            std::string reply;
            switch (static_cast<wire::FileCommand>(r.command)) {
                case wire::FileCommand::Open:
                    test::PutInt(reply, openReply.load());
                    break;
                case wire::FileCommand::Close:
                    return;
                case wire::FileCommand::Seek: {
                    const std::size_t base = r.modeOrOrigin == 2   ? content.size()
                                             : r.modeOrOrigin == 1 ? position
                                                                   : 0;
                    position = base + static_cast<std::size_t>(r.countOrOffset);
                    break;
                }
                case wire::FileCommand::Length:
                    test::PutInt(reply, static_cast<std::int32_t>(content.size()));
                    break;
                case wire::FileCommand::Read: {
                    if (r.countOrOffset == 0) return;  // the service ends the connection on it
                    const std::size_t n = std::min(static_cast<std::size_t>(r.countOrOffset),
                                                   content.size() - std::min(position, content.size()));
                    test::PutInt(reply, static_cast<std::int32_t>(n));
                    if (!test::SendText(s, reply)) return;
                    reply.clear();
                    for (std::size_t sent = 0; sent < n; sent += wire::kReadPiece) {
                        const std::size_t piece = std::min(wire::kReadPiece, n - sent);
                        if (!test::SendText(s, content.substr(position + sent, piece))) return;
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    position += n;
                    break;
                }
            }
            if (!reply.empty() && !test::SendText(s, reply)) return;
        }
    }
};

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class RemoteFileTest : public ::testing::Test {
  protected:
    test::TestRegistry registry;
};

TEST_F(RemoteFileTest, ReadsWholeRepliesFromPiecesAndSpeaksTheRequestsExactly) {
    FileService service;
    service.content = Pattern(3 * wire::kReadPiece + 5);
    FakeServer server(std::ref(service));
    // Channel 1 is the port after the configured one.
    registry.SetPort("PortFile", static_cast<std::uint16_t>(server.Port() - 1));

    const std::string path = "D:\\Архив\\01-02-2024\\cam0\\315.vid";
    CRemoteFile file;
    file.SetSource(FileSource::Server("127.0.0.1"));
    ASSERT_TRUE(file.Open(path, CRemoteFile::kModeShareReadWrite, 1));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetLength(), static_cast<std::int64_t>(service.content.size()));

    std::size_t position = 0;
    // One piece exactly, one piece and one byte, and sizes around them.
    for (const std::uint32_t count : {16834u, 16835u, 1u, 16833u}) {
        std::vector<std::uint8_t> buffer(count + 16, 0xEE);
        ASSERT_EQ(file.Read(buffer.data(), count), count) << count;
        EXPECT_EQ(std::memcmp(buffer.data(), service.content.data() + position, count), 0) << count;
        EXPECT_EQ(buffer[count], 0xEE) << "nothing written past the count";
        position += count;
    }
    // More than remains gives what remains; at the end, 0.
    std::vector<std::uint8_t> buffer(100000);
    EXPECT_EQ(file.Read(buffer.data(), 100000), static_cast<std::int64_t>(service.content.size() - position));
    EXPECT_EQ(file.Read(buffer.data(), 100000), 0);

    EXPECT_EQ(file.Seek(10, 0), -1) << "a remote seek has no answer";
    ASSERT_EQ(file.Read(buffer.data(), 4), 4);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), service.content.substr(10, 4));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    server.Stop();

    ASSERT_GE(service.requests.size(), 3u);
    const wire::FileRequest& open = service.requests.front();
    EXPECT_EQ(open.command, 1);
    EXPECT_EQ(open.modeOrOrigin, 0x40);
    EXPECT_EQ(open.path, *Cp1251::FromUtf8(path)) << "paths travel in Windows-1251";
    EXPECT_EQ(service.requests[1].command, 5);
    EXPECT_EQ(service.requests[2].command, 4);
    EXPECT_EQ(service.requests[2].countOrOffset, 16834);
    EXPECT_EQ(service.requests.back().command, 2) << "Close says goodbye";
    const auto seek = std::find_if(service.requests.begin(), service.requests.end(),
                                   [](const auto& r) { return r.command == 3; });
    ASSERT_NE(seek, service.requests.end());
    EXPECT_EQ(seek->modeOrOrigin, 0);
    EXPECT_EQ(seek->countOrOffset, 10);
}

// Whatever way a read reply goes wrong, the read fails, the file is closed, the caller's buffer
// past the count is untouched, and nothing waits for bytes that will never come.
TEST_F(RemoteFileTest, BrokenReadRepliesFailAndClose) {
    struct Case {
        const char* what;
        std::function<void(platform::Socket&)> reply;  // answers the read request
    };
    const std::vector<Case> cases = {
        {"closed before the length", [](platform::Socket&) {}},
        {"closed inside the data",
         [](platform::Socket& s) {
             std::string r;
             test::PutInt(r, 1000);
             test::SendText(s, r + std::string(10, 'x'));
         }},
        {"more than was asked",
         [](platform::Socket& s) {
             std::string r;
             test::PutInt(r, 101);
             test::SendText(s, r + std::string(101, 'x'));
         }},
        {"negative length",
         [](platform::Socket& s) {
             std::string r;
             test::PutInt(r, -5);
             test::SendText(s, r);
         }},
        {"count 0 ends the connection", nullptr},
    };
    for (const Case& c : cases) {
        FakeServer server([&](platform::Socket& s) {
            std::array<std::uint8_t, wire::kFileRequestSize> block{};
            if (!s.ReceiveAll(block.data(), block.size())) return;
            test::SendText(s, std::string("\1\0\0\0", 4));  // opened
            if (!s.ReceiveAll(block.data(), block.size())) return;
            if (c.reply) c.reply(s);  // and for count 0 the service just closes, as it does
        });
        registry.SetPort("PortFile", server.Port());
        CRemoteFile file;
        file.SetSource(FileSource::Server("127.0.0.1"));
        ASSERT_TRUE(file.Open("/srv/a/1.vid")) << c.what;
        const std::uint32_t count = c.reply ? 100 : 0;
        std::vector<std::uint8_t> buffer(200, 0xEE);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(file.Read(buffer.data(), count), -1) << c.what;
        EXPECT_LT(test::Since(start), std::chrono::seconds(3)) << c.what;
        EXPECT_FALSE(file.IsOpen()) << c.what;
        EXPECT_TRUE(std::all_of(buffer.begin() + count, buffer.end(), [](std::uint8_t b) {
            return b == 0xEE;
        })) << c.what;
        EXPECT_EQ(file.Read(buffer.data(), 1), -1) << c.what;
        EXPECT_EQ(file.GetLength(), -1) << c.what;
    }
}

TEST_F(RemoteFileTest, OpenFailsWithoutAWholeRequestOrAYes) {
    FileService service;
    service.openReply = 0;
    FakeServer server(std::ref(service));
    registry.SetPort("PortFile", server.Port());
    CRemoteFile file;
    file.SetSource(FileSource::Server("127.0.0.1"));
    EXPECT_FALSE(file.Open("/srv/a/missing.vid"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(server.Connections(), 1);

    // A path the request cannot carry whole, or a mode other than reading, asks nothing.
    const std::vector<std::pair<std::string, int>> refused = {
        {"/" + std::string(127, 'p'), CRemoteFile::kModeRead},  // 128 bytes: no room for the NUL
        {"/srv/\xE4\xB8\xAD.vid", CRemoteFile::kModeRead},      // a character Windows-1251 lacks
        {"", CRemoteFile::kModeRead},
        {std::string("/srv/a\0b", 8), CRemoteFile::kModeRead},
        {"/srv/a/1.vid", 1},  // writing
    };
    for (const auto& [path, mode] : refused) {
        EXPECT_FALSE(file.Open(path, mode)) << path;
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(server.Connections(), 1);
    // The longest path that fits is sent.
    service.openReply = 1;
    EXPECT_TRUE(file.Open("/" + std::string(126, 'p')));
    file.Close();
    server.Stop();

    // Nothing listening.
    EXPECT_FALSE(file.Open("/srv/a/1.vid"));
}

// The engine seeks before every frame it reads: a seek (which has no answer) and the read after
// it must leave at once, not wait for the acknowledgement of the seek, which a receiver delays
// by tens of milliseconds.
TEST_F(RemoteFileTest, SeekThenReadDoesNotWaitForAcknowledgements) {
    FakeServer server([](platform::Socket& s) {
        s.SetNoDelay();
        std::array<std::uint8_t, wire::kFileRequestSize> block{};
        while (s.ReceiveAll(block.data(), block.size())) {
            const wire::FileRequest r = wire::DecodeFileRequest(block);
            std::string reply;
            if (r.command == 1) test::PutInt(reply, 1);
            if (r.command == 4) {
                test::PutInt(reply, 8);
                reply += "12345678";
            }
            if (!reply.empty() && !test::SendText(s, reply)) return;
        }
    });
    registry.SetPort("PortFile", server.Port());
    CRemoteFile file;
    file.SetSource(FileSource::Server("127.0.0.1"));
    ASSERT_TRUE(file.Open("/srv/a/1.vid"));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        std::uint8_t header[8];
        file.Seek(i * 8, 0);
        ASSERT_EQ(file.Read(header, 8), 8);
    }
    // Waiting for delayed acknowledgements costs 40 ms or more per frame: 8 s here.
    EXPECT_LT(test::Since(start), std::chrono::seconds(3));
}

TEST_F(RemoteFileTest, LocalChoiceAfterRemoteUseReadsThePlainFile) {
    test::TempDir dir;
    test::WriteBytes(dir / "1.idx", "0123456789");
    CRemoteFile file;
    file.SetSource(FileSource::Server("127.0.0.1"));
    registry.SetPort("PortFile", 9);  // nothing there
    EXPECT_FALSE(file.Open(dir / "1.idx"));

    file.SetSource(FileSource::Disk());
    ASSERT_TRUE(file.Open(dir / "1.idx"));
    EXPECT_EQ(file.GetLength(), 10);
    EXPECT_EQ(file.Seek(4, 0), 4);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 16), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(buffer, 1), -1);
}

}  // namespace
}  // namespace tovira
