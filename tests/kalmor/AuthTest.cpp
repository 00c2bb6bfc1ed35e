// The discovery and authorization server of a running kalmor, on raw bytes.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <thread>

#include "KalmorFixture.h"

namespace kalmortest {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t kCountAt = 65028;

std::int32_t CountOf(const Bytes& reply) {
    return static_cast<std::int32_t>(reply[kCountAt] | reply[kCountAt + 1] << 8 | reply[kCountAt + 2] << 16 |
                                     static_cast<std::uint32_t>(reply[kCountAt + 3]) << 24);
}

// Every byte of a reply but the count and the used slots' texts is zero.
void ExpectReplyLayout(const Bytes& reply, std::int32_t count, const std::vector<std::string>& roots) {
    ASSERT_EQ(reply.size(), 65032u);
    EXPECT_EQ(CountOf(reply), count);
    Bytes expected(65032, 0);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const Bytes text = Cp(roots[i]);
        std::copy(text.begin(), text.end(), expected.begin() + static_cast<std::ptrdiff_t>(255 * i));
    }
    std::copy(reply.begin() + kCountAt, reply.end(), expected.begin() + kCountAt);
    EXPECT_TRUE(reply == expected) << "bytes outside the slots and the count are not zero";
}

TEST(KalmorAuth, NameRequestGetsTheNameBytesAlone) {
    struct Case {
        std::optional<std::string> setting;
        std::string announced;
    };
    const std::vector<Case> cases = {
        {"Склад №1", "Склад №1"},
        {"", "NONAME"},
        {std::nullopt, "NONAME"},
        {std::string(100, 'n'), "NONAME"},  // does not fit the 100-byte buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        World world;
        if (c.setting) world.values["Servername"] = *c.setting;
        auto kalmor = StartKalmor(world);
        ASSERT_TRUE(kalmor);
        Client client(world.portAuth);
        const std::uint8_t command = 1;
        ASSERT_TRUE(client.Send(&command, 1));
        EXPECT_EQ(client.ReceiveToEnd(), Cp(c.announced));
    }
}

TEST(KalmorAuth, AuthorizedReplyHoldsTheRootsInTheirSlotsAndTheLogNoPassword) {
    World world;
    const std::string third = world.temp.Path() + "/Архив 3";
    std::filesystem::create_directories(third);
    world.values["HomeDir3"] = third;  // no HomeDir2: the roots close up
    world.WriteUsers({UserRecord("оператор", "Пароль-7", {"127.0.0.1"})});
    auto kalmor = StartKalmor(world);
    ASSERT_TRUE(kalmor);

    ExpectReplyLayout(AuthorizeRaw(world.portAuth, "оператор", "Пароль-7"), 2, {world.root, third});
    ExpectReplyLayout(AuthorizeRaw(world.portAuth, "оператор", "Пароль-8"), -1, {});

    const std::string log = world.LogTextOnceItHolds(
        CpText("Авторизация провалилась. Пользователь: «оператор», сетевой адрес: 127.0.0.1\n"));
    for (const char* line :
         {"Сеть проинициализирована. Начало работы\n", "Кто-то подключился. Сетевой адрес: 127.0.0.1\n",
          "Авторизация прошла успешно.\n",
          "Авторизация провалилась. Пользователь: «оператор», сетевой адрес: 127.0.0.1\n"}) {
        EXPECT_NE(log.find(CpText(line)), std::string::npos) << line;
    }
    EXPECT_EQ(log.find(CpText("Пароль")), std::string::npos);
    EXPECT_EQ(kalmor->Output().find("Пароль"), std::string::npos);
}

TEST(KalmorAuth, EachRecordAdmitsItsOwnAddressesAndTheInstallerRidesOnAnyRecord) {
    World world;
    world.values["Installer"] = "наладчик";
    world.values["Installer1"] = "ключ";
    world.WriteUsers({UserRecord("local", "pw-local", {"127.0.0.1"}),
                      UserRecord("other", "pw-other", {"127.0.0.9"}),
                      UserRecord("roam", "pw-roam", {"10.1.1.1", "0.0.0.0"})});
    auto kalmor = StartKalmor(world);
    ASSERT_TRUE(kalmor);
    struct Case {
        std::string user, password;
        IPv4 from;
        std::int32_t count;
    };
    const std::vector<Case> cases = {
        {"local", "pw-local", kLocalhost, 1},
        {"local", "pw-local", kOtherPeer, -1},
        // Credentials of one record, address of another: refused.
        {"other", "pw-other", kOtherPeer, -1},
        {"roam", "pw-roam", kOtherPeer, 1},
        {"наладчик", "ключ", kOtherPeer, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " from " + tovira::platform::FormatIPv4(c.from));
        EXPECT_EQ(Authorize(world.portAuth, c.user, c.password, c.from), c.count);
    }
}

TEST(KalmorAuth, WithoutTheUserFileEvenTheInstallerIsRefused) {
    World world;
    world.values["Installer"] = "inst";
    world.values["Installer1"] = "inst-pw";
    auto kalmor = StartKalmor(world);
    ASSERT_TRUE(kalmor);
    EXPECT_EQ(Authorize(world.portAuth, "inst", "inst-pw"), -1);
    const std::string damaged = CpText("Поврежденный конфигурационный файл");
    EXPECT_NE(world.LogTextOnceItHolds(damaged).find(damaged), std::string::npos);
}

TEST(KalmorAuth, AuthorizedWithoutHomeDir1GetsNoRoots) {
    World world;
    world.values.erase("HomeDir1");
    world.values["HomeDir2"] = world.root;
    world.WriteUsers({UserRecord("u", "p", {"127.0.0.1"})});
    auto kalmor = StartKalmor(world);
    ASSERT_TRUE(kalmor);
    ExpectReplyLayout(AuthorizeRaw(world.portAuth, "u", "p"), 0, {});
}

IPv4 Loopback(int last) {
    return 0x7F000000u | static_cast<IPv4>(last);
}

// A client that says nothing, something unknown or half a request costs no one else a wait: a
// silent one holds nothing but its connection, and one that has begun a request holds only its
// own address's turn.
TEST(KalmorAuth, SilentUnknownAndTruncatedRequestsHoldOnlyTheirOwnAddress) {
    World world;
    world.WriteUsers({UserRecord("u", "p", {"0.0.0.0"})});
    auto kalmor = StartKalmor(world);
    ASSERT_TRUE(kalmor);

    Client unknown(world.portAuth);
    const std::uint8_t seven = 7;
    ASSERT_TRUE(unknown.Send(&seven, 1));
    EXPECT_TRUE(unknown.ClosedByPeer(3s));

    // Command and the start of the user name, then the end of sending: decided on what came.
    Client truncated(world.portAuth);
    const Bytes half = {2, 'u', 0, 0, 0};
    ASSERT_TRUE(truncated.Send(half));
    shutdown(truncated.Socket().Fd(), SHUT_WR);
    const Bytes reply = truncated.ReceiveToEnd();
    ASSERT_EQ(reply.size(), 65032u);
    EXPECT_EQ(CountOf(reply), -1);

    std::vector<std::unique_ptr<Client>> silent;
    for (int last = 2; last <= 12; ++last)
        silent.push_back(std::make_unique<Client>(world.portAuth, Loopback(last)));
    Client halfway(world.portAuth, Loopback(13));
    ASSERT_TRUE(halfway.Send(half));
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Authorize(world.portAuth, "u", "p"), 1);
    EXPECT_EQ(Authorize(world.portAuth, "u", "p", Loopback(14)), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    const std::uint8_t name = 1;
    Client beside(world.portAuth, Loopback(2));  // the same address as a silent one
    ASSERT_TRUE(beside.Send(&name, 1));
    EXPECT_EQ(beside.ReceiveToEnd(), Cp("NONAME"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    // The same address as the half request: answered once that one has been decided on what came.
    Client next(world.portAuth, Loopback(13));
    ASSERT_TRUE(next.Send(&name, 1));
    EXPECT_EQ(next.ReceiveToEnd(), Cp("NONAME"));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 2500ms);
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(CountOf(halfway.ReceiveToEnd()), -1);
    for (auto& client : silent) EXPECT_TRUE(client->ClosedByPeer(2s));
}

// Guessing from one address: after three refusals each answer to it waits, twice as long as the
// one before up to the longest wait, until it succeeds; other addresses are answered at once.
TEST(KalmorAuth, RefusalsSlowTheirAddressAloneUntilItSucceeds) {
    World world;
    world.values["LoginDelayMs"] = "300";
    world.values["LoginDelayLongestMs"] = "600";
    world.WriteUsers({UserRecord("operator", "right-password", {"0.0.0.0"})});
    auto kalmor = StartKalmor(world);
    ASSERT_TRUE(kalmor);
    const IPv4 guesser = Loopback(3);
    const auto timed = [&](const std::string& password, IPv4 from) {
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t count = Authorize(world.portAuth, "operator", password, from);
        return std::make_pair(count, std::chrono::steady_clock::now() - start);
    };
    struct Case {
        std::string password;
        std::int32_t count;
        std::chrono::milliseconds atLeast, below;
    };
    const std::vector<Case> cases = {
        {"guess-1", -1, 0ms, 250ms},
        {"guess-2", -1, 0ms, 250ms},
        {"guess-3", -1, 0ms, 250ms},
        // The wait counts from the refusal; the next attempt begins some 50 ms later.
        {"guess-4", -1, 200ms, 550ms},
        {"guess-5", -1, 500ms, 900ms},
        {"guess-6", -1, 500ms, 900ms},
        {"right-password", 1, 500ms, 900ms},
        {"guess-7", -1, 0ms, 250ms},  // the success started afresh
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        std::pair<std::int32_t, std::chrono::steady_clock::duration> other;
        std::thread meanwhile([&] {
            std::this_thread::sleep_for(50ms);
            other = timed("right-password", kLocalhost);
        });
        const auto [count, took] = timed(c.password, guesser);
        meanwhile.join();
        EXPECT_EQ(count, c.count);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        EXPECT_EQ(other.first, 1);
        EXPECT_LT(other.second, 250ms);
    }
    const std::string refused =
        CpText("Авторизация провалилась. Пользователь: «operator», сетевой адрес: 127.0.0.3\n");
    const std::string log = world.LogTextOnceItHolds(refused);
    EXPECT_NE(log.find(refused), std::string::npos);
    EXPECT_EQ(log.find("guess-"), std::string::npos);
    EXPECT_EQ(log.find("right-password"), std::string::npos);
}

// A client that connects and resets in a loop writes a few lines, not one per connection.
TEST(KalmorAuth, ConnectionsInALoopDoNotFloodTheLog) {
    World world;
    auto kalmor = StartKalmor(world);
    ASSERT_TRUE(kalmor);
    for (int i = 0; i < 300; ++i) {
        Client client(world.portAuth, Loopback(4));
        ASSERT_TRUE(client.Connected());
        const linger reset{1, 0};
        setsockopt(client.Socket().Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    const std::uint8_t name = 1;
    Client other(world.portAuth);
    ASSERT_TRUE(other.Send(&name, 1));
    EXPECT_EQ(other.ReceiveToEnd(), Cp("NONAME"));
    const std::string last = CpText("Кто-то подключился. Сетевой адрес: 127.0.0.1\n");
    const std::string log = world.LogTextOnceItHolds(last);
    const std::string line = CpText("Кто-то подключился. Сетевой адрес: 127.0.0.4\n");
    int lines = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_GT(lines, 0);
    EXPECT_LE(lines, 20);
    EXPECT_NE(log.find(last), std::string::npos);
}

}  // namespace
}  // namespace kalmortest
