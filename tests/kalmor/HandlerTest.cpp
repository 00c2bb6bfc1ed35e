// The request handlers driven from buffers: what the wire does not show (the sends a read is
// cut into, lookups made by a decision), and the decision's rules in full.

#include <gtest/gtest.h>

#include <thread>

#include "Authorizer.h"
#include "Cp1251.h"
#include "Fakes.h"
#include "FileSession.h"
#include "KalmorFixture.h"
#include "Log.h"
#include "PeerLog.h"
#include "ServiceState.h"
#include "platform/Events.h"

namespace kalmortest {
namespace {

using tovira::kalmor::ByteStream;
using tovira::kalmor::MemoryStream;

// Encodes one request. Several of them joined end to end make the script that a session reads from
// its MemoryStream.
Bytes FileRequest(std::uint8_t command, std::int32_t mode, std::int32_t count, const std::string& path = {}) {
    const auto bytes = tovira::wire::EncodeFileRequest({command, mode, count, path});
    return Bytes(bytes.begin(), bytes.end());
}

TEST(FileSessionSends, ReadsGoOutInPiecesOf16834Bytes) {
    TempDir temp;
    const std::string path = temp.Path() + "/f.bin";
    const Bytes content = Pattern(3 * 16834 + 10);
    WriteFile(path, content);
    struct Case {
        std::uint32_t count;
        std::vector<std::size_t> sends;  // after the 4-byte count
    };
    // The content is 3 * 16834 + 10 = 50512 bytes. A count of 16835 leaves one byte for a second
    // send, and the largest count is cut to what the file holds: three whole pieces and one of 10.
    const std::vector<Case> cases = {
        {16833, {16833}},
        {16834, {16834}},
        {16835, {16834, 1}},
        {2 * 16834, {16834, 16834}},
        {0xFF000000u, {16834, 16834, 16834, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Bytes input = FileRequest(1, 0x40, 0, path);
        const Bytes read = FileRequest(4, 0, static_cast<std::int32_t>(c.count));
        input.insert(input.end(), read.begin(), read.end());
        MemoryStream stream(input);
        const tovira::kalmor::PathGuard guard({temp.Path()});
        tovira::kalmor::FileSession(stream, guard).Serve();
        // The first 4 bytes answer the open, the next 4 are the count that precedes the data.
        std::vector<std::size_t> expected = {4, 4};
        expected.insert(expected.end(), c.sends.begin(), c.sends.end());
        EXPECT_EQ(stream.SendSizes(), expected);
        // The count may be far larger than the file, so the expected length is the smaller of the
        // two: 50512 for 0xFF000000.
        const std::size_t n = std::min<std::size_t>(c.count, content.size());
        ASSERT_EQ(stream.Output().size(), 8 + n);
        EXPECT_TRUE(std::equal(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(n),
                               stream.Output().begin() + 8));
    }
}

TEST(FileSessionSends, AClientThatStopsReadingEndsItsSession) {
    TempDir temp;
    WriteFile(temp.Path() + "/f.bin", Pattern(100000));
    Bytes input = FileRequest(1, 0, 0, temp.Path() + "/f.bin");
    for (int i = 0; i < 5; ++i) {
        const Bytes read = FileRequest(4, 0, 50000);
        input.insert(input.end(), read.begin(), read.end());
    }
    MemoryStream stream(input);
    // The two 4-byte answers and the first piece make 16842 bytes. A second piece would bring that
    // to 33676, past the 30000, so it is the send that fails. The four reads still waiting in the
    // input must then go unanswered.
    stream.FailSendsAfter(30000);
    const tovira::kalmor::PathGuard guard({temp.Path()});
    tovira::kalmor::FileSession(stream, guard).Serve();
    EXPECT_LE(stream.Output().size(), 30000u);
    EXPECT_EQ(stream.SendSizes().size(), 3u)
        << "open answer, count, one piece; then the failed send ended it";
}

// Runs the decision on a user file held in memory. The records lie end to end in file, names
// resolve through book, and a test may change file or installer before it calls Decide.
class Decision : public ::testing::Test {
  protected:
    void SetUp() override {
        book.names = {{"host-a", 0x0A000005}, {"localhost", 0x7F000001}};
        for (const Bytes& r :
             {UserRecord("alice", "pw", {"host-a"}), UserRecord("bob", "", {""}),
              UserRecord("", "", {"0.0.0.0"}), UserRecord("carol", "pw3", {"no-such", "10.0.0.9"}),
              UserRecord("дежурный", "смена", {"localhost"})}) {
            file.insert(file.end(), r.begin(), r.end());
        }
    }
    // Each call starts a new reader at offset 0, so a test can decide several times on the same
    // file. At the end of the file the reader gets 0 bytes. A null reader stands for a user file
    // that is not there.
    bool Decide(const std::string& user, const std::string& password, IPv4 peer, bool withFile = true) {
        std::size_t offset = 0;
        tovira::kalmor::UserRecordReader records([&](std::uint8_t* buffer, std::size_t count) {
            const std::size_t n = std::min(count, file.size() - offset);
            std::copy_n(file.data() + offset, n, buffer);
            offset += n;
            return static_cast<std::int64_t>(n);
        });
        // User name and password go in as Windows-1251, as the wire carries them, while the
        // installer's values stay UTF-8. The Cyrillic cases below match only if the decision
        // bridges the two.
        return tovira::kalmor::Decide({CpText(user), CpText(password)}, peer, installer,
                                      withFile ? &records : nullptr, book);
    }
    FakeAddressBook book;
    Bytes file;
    tovira::kalmor::Installer installer{"наладчик", "ключ"};
};

TEST_F(Decision, CredentialsAndAddressMustHoldForOneRecord) {
    struct Case {
        std::string user, password;
        IPv4 peer;
        bool authorized;
    };
    const std::vector<Case> cases = {
        {"alice", "pw", 0x0A000005, true},
        {"alice", "pw", 0x0A000006, false},
        {"alice", "PW", 0x0A000005, false},  // byte for byte
        {"Alice", "pw", 0x0A000005, false},
        {"bob", "", 0x0A000001, true},  // an empty entry is the server itself
        {"bob", "", 0x0A000005, false},
        {"", "", 0x0A000007, false},  // a record without a name is no account
        {"carol", "pw3", 0x0A000009,
         true},  // an entry that does not resolve admits nothing, the next one does
        {"carol", "pw3", 0x0A000005, false},
        {"дежурный", "смена", 0x7F000001, true},
        {"наладчик", "ключ", 0x0A000005, true},  // the installer, admitted by alice's record
        {"наладчик", "ключ", 0x0A000001, true},  // ... or by bob's empty entries
        {"наладчик", "ключ", 0x0A000007, true},  // ... or by the unnamed record's 0.0.0.0
        {"наладчик", "ключи", 0x0A000005, false},
    };
    for (const Case& c : cases) {
        // The peer is printed in hex so that a failure can be found in the table.
        EXPECT_EQ(Decide(c.user, c.password, c.peer), c.authorized) << c.user << " " << std::hex << c.peer;
    }
}

TEST_F(Decision, TheInstallerNeedsBothValuesAndTheUserFile) {
    EXPECT_FALSE(Decide("наладчик", "ключ", 0x0A000005, false));
    installer.password.clear();
    EXPECT_FALSE(Decide("наладчик", "", 0x0A000007, true));
    EXPECT_FALSE(Decide("alice", "pw", 0x0A000005, false));
}

TEST_F(Decision, EachEntryIsLookedUpOnceAndOnlyForMatchingCredentials) {
    // The file now holds two records for alice, with host-a three times between them. UserRecord
    // leaves unused places zero, so both records have empty entries too.
    Bytes twice = UserRecord("alice", "pw", {"host-a", "host-a", "", ""});
    file.insert(file.end(), twice.begin(), twice.end());
    EXPECT_FALSE(Decide("alice", "pw", 0x0A000006));
    EXPECT_EQ(book.lookups, (std::map<std::string, int>{{"host-a", 1}}));
    EXPECT_EQ(book.ownLookups, 1);
}

TEST(UserFile, AShortPieceAtTheEndIsNoRecord) {
    Bytes file = UserRecord("alice", "pw", {"0.0.0.0"});
    const Bytes second = UserRecord("bob", "pw", {"0.0.0.0"});
    // The entries start at byte 1088, so 1100 bytes still hold bob's name, password and the 7
    // characters of 0.0.0.0. The piece must be dropped for its length, not for lack of content.
    file.insert(file.end(), second.begin(), second.begin() + 1100);
    std::size_t offset = 0;
    tovira::kalmor::UserRecordReader reader([&](std::uint8_t* buffer, std::size_t count) {
        const std::size_t n = std::min(count, file.size() - offset);
        std::copy_n(file.data() + offset, n, buffer);
        offset += n;
        return static_cast<std::int64_t>(n);
    });
    const auto first = reader.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->user, "alice");
    EXPECT_FALSE(reader.Next());
}

TEST(AuthorizerReply, RootsThatWindows1251CannotNameAreLeftOut) {
    FakeAuthSources sources;
    sources.userFile = UserRecord("u", "p", {"0.0.0.0"});
    // The second name has no form in Windows-1251. It must drop out without taking the root after
    // it along, and the count must match the shortened list.
    sources.roots.roots = {"/srv/архив", "/srv/日本", "/srv/b"};
    tovira::CLog log;
    tovira::kalmor::PeerLog peerLog(log, {});
    tovira::kalmor::ServiceState state;
    tovira::kalmor::Authorizer authorizer(sources, peerLog, state);
    const tovira::wire::AuthReply reply = authorizer.Authorize({"u", "p"}, 0x0A000002);
    EXPECT_EQ(reply.count, 2);
    EXPECT_EQ(reply.roots, (std::vector<std::string>{CpText("/srv/архив"), "/srv/b"}));
    EXPECT_TRUE(state.IsAdmitted(0x0A000002));
    EXPECT_FALSE(state.IsAdmitted(0x0A000003));
}

TEST(ServiceConnections, EndedConnectionsDoNotCountAgainstTheLimit) {
    // A burst of short connections: all have ended, none reaped yet by the service's reaper.
    tovira::kalmor::ServiceState state;
    // Returns at once, so each connection is over as soon as its handler has run.
    const auto serve = [](tovira::platform::Socket&) {};
    for (std::size_t i = 0; i < tovira::kalmor::ServiceState::kMaxConnections; ++i) {
        // Each from an address of its own: this is the limit of all connections together.
        ASSERT_TRUE(
            state.StartConnection(tovira::platform::Socket(), static_cast<IPv4>(i), 0, "kalmor-test", serve))
            << i;
    }
    bool taken = false;
    // The handlers end at a moment the test cannot know, so it tries again every 10 ms, for about
    // 5 seconds at most.
    for (int wait = 0; wait < 500 && !taken; ++wait) {
        taken = state.StartConnection(tovira::platform::Socket(), 0x0A000001, 0, "kalmor-test", serve);
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(taken);
    EXPECT_LT(state.Count(), tovira::kalmor::ServiceState::kMaxConnections);
}

TEST(ServiceConnections, OneAddressCannotTakeEveryConnection) {
    using tovira::kalmor::ServiceState;
    ServiceState state;
    tovira::platform::ManualResetEvent release;
    // Holds its connection open until the test sets the event. The 10 seconds keep a failed test
    // from hanging.
    const auto serve = [&release](tovira::platform::Socket&) { release.Wait(std::chrono::seconds(10)); };
    constexpr IPv4 kGreedy = 0x0A000001, kOther = 0x0A000002;
    constexpr int kDirectory = 0, kFile = 1;
    for (std::size_t i = 0; i < ServiceState::kMaxConnectionsPerAddress; ++i) {
        ASSERT_TRUE(state.StartConnection(tovira::platform::Socket(), kGreedy, kFile, "kalmor-test", serve));
    }
    EXPECT_FALSE(state.StartConnection(tovira::platform::Socket(), kGreedy, kFile, "kalmor-test", serve));
    // The full share belongs to one address at one service: another address still gets in, and so
    // does the same address at the directory service.
    EXPECT_TRUE(state.StartConnection(tovira::platform::Socket(), kOther, kFile, "kalmor-test", serve));
    EXPECT_TRUE(state.StartConnection(tovira::platform::Socket(), kGreedy, kDirectory, "kalmor-test", serve));
    // The handlers refer to release, which is destroyed before state. They have to be let go and
    // ended before the test returns.
    release.Set();
    state.EndAll();
}

// Lines of one address, and of all together, are limited per window; what was held back is
// summed up once the window is over.
TEST(PeerLogLimits, LinesBeyondTheSharesAreSummedUpOncePerWindow) {
    TempDir home;
    tovira::CLog log;
    log.Open(home.Path() + "/", "Kalmor");
    auto now = std::chrono::steady_clock::time_point{};
    // The limits are a window of 60 seconds, 3 lines for one address and 5 for all together. The
    // clock is the test's own variable, so time moves only when the test adds to it.
    tovira::kalmor::PeerLog peerLog(log, {std::chrono::seconds(60), 3, 5}, [&now] { return now; });
    constexpr IPv4 kNoisy = 0x7F000005, kQuiet = 0x7F000006, kLate = 0x7F000007;
    for (int i = 0; i < 10; ++i) peerLog.Write(kNoisy, "Кто-то подключился", "noisy " + std::to_string(i), 1);
    peerLog.Write(kQuiet, "Кто-то подключился", "quiet 0", 1);
    peerLog.Write(kQuiet, "Авторизация провалилась", "quiet 1", 1);
    peerLog.Write(kLate, "Авторизация провалилась", "late 0", 1);  // all together have had five
    now += std::chrono::seconds(59);
    peerLog.Flush();
    // The log file is in Windows-1251, so it is converted before it is searched for the UTF-8
    // literals.
    const auto text = [&] {
        const Bytes bytes = ReadFile(log.Path());
        return tovira::Cp1251::ToUtf8(std::string(bytes.begin(), bytes.end()));
    };
    EXPECT_EQ(text().find("[-]"), std::string::npos) << "summed up before the window ended";
    now += std::chrono::seconds(1);
    peerLog.Flush();
    // The second flush must add nothing. The count of summaries below would otherwise exceed 2,
    // one for each kind of line held back.
    peerLog.Flush();
    peerLog.Write(kNoisy, "Кто-то подключился", "noisy again", 1);  // a new window
    const std::string all = text();
    for (const char* line : {"noisy 2\n", "quiet 1\n", "noisy again\n",
                             "[-] За 60 с не записано строк «Кто-то подключился»: 7 (адресов: 1, чаще всего "
                             "127.0.0.5: 7)\n",
                             "[-] За 60 с не записано строк «Авторизация провалилась»: 1 (адресов: 1, чаще "
                             "всего 127.0.0.7: 1)\n"}) {
        EXPECT_NE(all.find(line), std::string::npos) << line << "\nin\n" << all;
    }
    for (const char* line : {"noisy 3", "late 0"}) EXPECT_EQ(all.find(line), std::string::npos) << line;
    int summaries = 0;
    for (auto at = all.find("[-]"); at != std::string::npos; at = all.find("[-]", at + 1)) ++summaries;
    EXPECT_EQ(summaries, 2);
    // Each line break becomes one question mark, so a user name cannot begin a log line of its
    // own.
    EXPECT_EQ(tovira::kalmor::LoggableUserName("a\nb\rc"), "a?b?c");
}

}  // namespace
}  // namespace kalmortest
