/*
 * Tests the directory queries of CRemoteFind and RemoteArchiveAccess against a scripted server on
 * a local port. DirService answers one-letter commands from a fixed listing and records the bytes
 * it received. A test sets PortDir to the server's port before the client connects, then checks
 * the client's answers and, after Stop has joined the server thread, the recorded requests.
 * CRemoteFind stays closed after a broken reply, while RemoteArchiveAccess takes a new connection
 * for a later query.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cp1251.h"
#include "FakeServer.h"
#include "net/RemoteArchiveAccess.h"
#include "net/RemoteFind.h"

namespace tovira {
namespace {

using test::FakeServer;

std::string Entry(const std::string& name, std::uint32_t attributes, std::uint64_t size = 0) {
    wire::DirEntry e;
    e.name = name;
    e.attributes = attributes;
    e.size = size;
    const auto bytes = wire::EncodeDirEntry(e);
    return std::string(bytes.begin(), bytes.end());
}

std::string WithInt(std::int32_t value, const std::string& rest) {
    std::string out;
    test::PutInt(out, value);
    return out + rest;
}

// The directory service over a fixed listing. Each request's bytes are recorded as they came.
// With `dropAfter`, a connection ends after that many requests, as a server ends idle ones.
struct DirService {
    std::vector<std::string> listing;  // entries of every 'd'
    std::atomic<int> dropAfter{0};
    std::vector<std::string> requests;  // read after Stop

    // Accepts lengths 1 to 254, the range the client is expected to keep to. Length and path are
    // appended to the request in the order they came, so the record can be compared byte for byte.
    // After false the caller returns without recording the request.
    static bool ReadPath(platform::Socket& s, std::string& request) {
        bool ok = false;
        const std::int32_t length = test::ReceiveInt(s, ok);
        if (!ok || length < 1 || length > 254) return false;
        test::PutInt(request, length);
        std::string path(static_cast<std::size_t>(length), '\0');
        if (!s.ReceiveAll(path.data(), path.size())) return false;
        request += path;
        return true;
    }

    void operator()(platform::Socket& s) {
        // The listing position belongs to the connection: 'd' answers with listing[0] and leaves 1
        // here for the first 'e'. A new connection starts at 0 again, so a listing that broke off
        // cannot be continued, only asked for anew with 'd'.
        std::size_t next = 0;
        int served = 0;
        char command = 0;
        // The limit is tested before the receive, so after the last permitted request the script
        // returns and the connection closes instead of waiting for another command. 0 means no
        // limit.
        while ((dropAfter == 0 || served < dropAfter) && s.ReceiveAll(&command, 1)) {
            ++served;
            std::string request(1, command);
            std::string reply;
            switch (command) {
                case 'd':
                    if (!ReadPath(s, request)) return;
                    next = 1;
                    // An entry follows the number even when the answer is -1, so the reply has the
                    // same layout either way. 7 is just a value other than -1.
                    reply = listing.empty() ? WithInt(-1, Entry("", 0)) : WithInt(7, listing[0]);
                    break;
                case 'e':
                    reply = next < listing.size() ? WithInt(1, listing[next++]) : WithInt(0, Entry("", 0));
                    break;
                case 'g': {
                    if (!ReadPath(s, request)) return;
                    // No length precedes this table or the 20 bytes of 'i'. With the first and
                    // last of the 720 bytes marked, a table read at the wrong offset would show in
                    // the test.
                    reply.assign(720, '\0');
                    reply[0] = reply[719] = 1;
                    break;
                }
                case 'i':
                    if (!ReadPath(s, request)) return;
                    reply.assign(20, '\0');
                    reply[3] = 1;
                    break;
                case 'f':
                    requests.push_back(request);
                    return;
                default:
                    return;
            }
            requests.push_back(request);
            if (!test::SendText(s, reply)) return;
        }
    }
};

// The length counts Windows-1251 bytes: "D:\Архив\*.*" takes 17 bytes in UTF-8 but 12 here, so the
// command letter is followed by a length of 12.
std::string PathRequest(char command, const std::string& utf8) {
    const std::string bytes = *Cp1251::FromUtf8(utf8);
    return std::string(1, command) + WithInt(static_cast<std::int32_t>(bytes.size()), bytes);
}

class RemoteFindTest : public ::testing::Test {
  protected:
    test::TestRegistry registry;
};

TEST_F(RemoteFindTest, QueriesAndTheirBytes) {
    DirService service;
    service.listing = {Entry(".", 0x10), Entry("..", 0x10), Entry("01-02-2024", 0x10),
                       Entry("x.txt", 0x20, 5)};
    // std::ref makes the server thread work on this very object, so the test can read what was
    // recorded. The atomic member rules out handing over a copy.
    FakeServer server(std::ref(service));
    registry.SetPort("PortDir", server.Port());

    CRemoteFind find;
    ASSERT_TRUE(find.Connect("127.0.0.1"));
    wire::DirEntry entry;
    EXPECT_NE(find.FindFirst("D:\\Архив\\*.*", entry), -1);
    EXPECT_EQ(entry.name, ".");
    std::vector<std::string> names;
    while (find.FindNext(entry) != 0) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"..", "01-02-2024", "x.txt"}));
    // The fourth 'e' is answered with 0 and a blank entry; FindNext must not copy that blank over
    // the caller's entry.
    EXPECT_EQ(entry.name, "x.txt") << "the last answer's entry stays";
    EXPECT_EQ(entry.size, 5u);

    CRemoteFind::SlotTable slots{};
    ASSERT_TRUE(find.SlotPresence("D:\\Архив\\01-02-2024\\cam0", slots));
    EXPECT_EQ(slots[0], 1);
    EXPECT_EQ(slots[719], 1);
    EXPECT_EQ(std::count(slots.begin(), slots.end(), 1), 2);
    CRemoteFind::CameraTable cameras{};
    ASSERT_TRUE(find.CamerasWithRecordings("D:\\Архив\\01-02-2024", cameras));
    EXPECT_EQ(cameras[3], 1);
    EXPECT_EQ(std::count(cameras.begin(), cameras.end(), 1), 1);

    // Paths that cannot travel ask nothing and keep the connection.
    slots.fill(9);
    EXPECT_FALSE(find.SlotPresence(std::string(255, 'p'), slots));
    EXPECT_FALSE(find.SlotPresence("", slots));
    EXPECT_FALSE(find.SlotPresence("/srv/\xE4\xB8\xAD", slots));
    EXPECT_EQ(slots[5], 9);
    EXPECT_TRUE(find.IsConnected());
    EXPECT_TRUE(find.SlotPresence(std::string(254, 'p'), slots));
    find.Close();
    EXPECT_FALSE(find.IsConnected());
    server.Stop();

    const std::vector<std::string> want = {
        PathRequest('d', "D:\\Архив\\*.*"),
        "e",
        "e",
        "e",
        "e",
        PathRequest('g', "D:\\Архив\\01-02-2024\\cam0"),
        PathRequest('i', "D:\\Архив\\01-02-2024"),
        PathRequest('g', std::string(254, 'p')),
        "f",
    };
    EXPECT_EQ(service.requests, want);
}

// A reply cut off by the server: the query fails, the connection is closed, and what the caller
// passed in is still what it holds.
TEST_F(RemoteFindTest, BrokenRepliesLeaveOutParametersUnchanged) {
    struct Case {
        char command;
        std::size_t replyBytes;  // sent before closing
    };
    for (const Case c : {Case{'d', 0}, Case{'d', 200}, Case{'e', 323}, Case{'g', 719}, Case{'i', 5}}) {
        FakeServer server([&](platform::Socket& s) {
            char command = 0;
            while (s.ReceiveAll(&command, 1)) {
                std::string path;
                if (command != 'e' && !DirService::ReadPath(s, path)) return;
                if (command == c.command) {
                    // The bytes are 1, so the number at the head of a 'd' or 'e' reply reads
                    // 0x01010101, neither -1 nor 0: the query has to fail because of the missing
                    // bytes. The 1 also differs from the 7 in the tables, so a partial copy would
                    // show.
                    test::SendText(s, std::string(c.replyBytes, '\1'));
                    return;
                }
            }
        });
        registry.SetPort("PortDir", server.Port());
        CRemoteFind find;
        ASSERT_TRUE(find.Connect("127.0.0.1"));
        wire::DirEntry entry;
        entry.name = "before";
        CRemoteFind::SlotTable slots;
        slots.fill(7);
        CRemoteFind::CameraTable cameras;
        cameras.fill(7);
        const auto start = std::chrono::steady_clock::now();
        switch (c.command) {
            case 'd':
                EXPECT_EQ(find.FindFirst("/srv/*.*", entry), -1);
                break;
            case 'e':
                EXPECT_EQ(find.FindNext(entry), 0);
                break;
            case 'g':
                EXPECT_FALSE(find.SlotPresence("/srv/a/cam0", slots));
                break;
            case 'i':
                EXPECT_FALSE(find.CamerasWithRecordings("/srv/a", cameras));
                break;
        }
        EXPECT_LT(test::Since(start), std::chrono::seconds(3));
        EXPECT_FALSE(find.IsConnected()) << c.command;
        // Every later query fails at once on the closed object.
        EXPECT_EQ(find.FindFirst("/srv/*.*", entry), -1);
        EXPECT_EQ(find.FindNext(entry), 0);
        EXPECT_FALSE(find.SlotPresence("/srv/a/cam0", slots));
        EXPECT_FALSE(find.CamerasWithRecordings("/srv/a", cameras));
        EXPECT_EQ(entry.name, "before") << c.command;
        EXPECT_EQ(slots[0], 7) << c.command;
        EXPECT_EQ(cameras[0], 7) << c.command;
        // CRemoteFind does not connect again by itself: the four later queries left the count at
        // 1.
        EXPECT_EQ(server.Connections(), 1);
    }
}

// No server runs here; the root's text decides. A drive followed by a backslash gives a backslash,
// but neither a bare "D:" nor a backslash further on in a path that starts with '/' is enough.
TEST(RemoteArchiveAccessTest, SeparatorFollowsTheRoot) {
    const RemoteArchiveAccess access("127.0.0.1");
    EXPECT_EQ(access.SeparatorFor("D:\\Video"), '\\');
    EXPECT_EQ(access.SeparatorFor("D:"), '/');
    EXPECT_EQ(access.SeparatorFor("/srv/video"), '/');
    EXPECT_EQ(access.SeparatorFor("/srv/odd\\name"), '/');
}

TEST_F(RemoteFindTest, AccessListsAndTakesANewConnectionWhenTheOldOneWasDropped) {
    DirService service;
    service.listing = {Entry(".", 0x10), Entry(*Cp1251::FromUtf8("Дом"), 0x10), Entry("1.vid", 0x20, 12)};
    service.dropAfter = 2;  // the server ends each connection after two requests
    FakeServer server(std::ref(service));
    registry.SetPort("PortDir", server.Port());

    RemoteArchiveAccess access("127.0.0.1");
    const auto listed = access.List("/srv/*.*");  // 'd' and 'e' on the first connection; 'e' breaks
    EXPECT_TRUE(listed.empty()) << "a listing that broke off is not the folder";

    service.dropAfter = 4;  // a whole listing ('d' and three 'e'), then the connection is dropped
    const std::vector<ListedEntry> again = access.List("/srv/*.*");
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[1].name, "Дом") << "names come back as UTF-8";
    EXPECT_TRUE(again[1].isFolder);
    EXPECT_FALSE(again[2].isFolder);
    EXPECT_EQ(again[2].size, 12u);
    // The dropped connection fails the next query, which is asked again on a new one.
    EXPECT_EQ(access.SlotPresence("/srv/d/cam0")[719], 1);
    EXPECT_EQ(access.CamerasPresent("/srv/d")[3], 1);
    // One connection for the broken listing, one for the whole listing, and one that serves both
    // 'g' and 'i', since two requests stay below the limit of 4.
    EXPECT_EQ(server.Connections(), 3);
    server.Stop();
}

}  // namespace
}  // namespace tovira
