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

    const std::string log = world.LogText();
    for (const char* line :
         {"Сеть проинициализирована. Начало работы\n", "Кто-то подключился. Сетевой адрес: 127.0.0.1\n",
          "Авторизация прошла успешно.\n", "Авторизация провалилась\n"}) {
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
    EXPECT_NE(world.LogText().find(CpText("Поврежденный конфигурационный файл")), std::string::npos);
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

// One connection at a time: a client that says nothing, something unknown or half a request
// holds the server for a few seconds at most, and then the next one is served.
TEST(KalmorAuth, SilentUnknownAndTruncatedRequestsHoldTheServerBriefly) {
    World world;
    world.WriteUsers({UserRecord("u", "p", {"127.0.0.1"})});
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

    const auto start = std::chrono::steady_clock::now();
    Client silent(world.portAuth);
    ASSERT_TRUE(silent.Connected());
    std::this_thread::sleep_for(100ms);  // let the server take the silent one first
    Client next(world.portAuth);
    const std::uint8_t name = 1;
    ASSERT_TRUE(next.Send(&name, 1));
    EXPECT_EQ(next.ReceiveToEnd(), Cp("NONAME"));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 3s);
    EXPECT_LT(waited, 6s);
    EXPECT_TRUE(silent.ClosedByPeer(1s));
}

}  // namespace
}  // namespace kalmortest
