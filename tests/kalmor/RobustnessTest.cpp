// Misbehaving clients cost only their own connection: garbage, half requests, silence, a client
// that stops reading, and many connections in a row.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <random>
#include <thread>

#include "ServedArchive.h"

namespace kalmortest {
namespace {

using namespace std::chrono_literals;

class Robustness : public ServedArchive {
  protected:
    void SetUp() override {
        ServedArchive::SetUp();
        Start();
    }
    // A whole, correct read of the big file on a fresh connection.
    void ExpectServed() {
        FileClient file(world.portFile);
        ASSERT_EQ(file.Open(big), 1);
        const auto data = file.Read(static_cast<std::uint32_t>(kBigSize));
        ASSERT_TRUE(data);
        EXPECT_TRUE(*data == bigBytes);
        DirClient dir(world.portDir);
        EXPECT_TRUE(dir.Slots(day + "/cam0"));
    }
};

TEST_F(Robustness, GarbageAndHalfRequestsEndOnlyTheirConnection) {
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        for (const std::uint16_t port : {world.portFile, world.portDir}) {
            Client client(port);
            Bytes garbage(1 + random() % 3000);
            for (auto& b : garbage) b = static_cast<std::uint8_t>(random());
            client.Send(garbage);
            shutdown(client.Socket().Fd(), SHUT_WR);
            client.ReceiveToEnd();
        }
    }
    // Half a file request, then the end of sending.
    FileClient half(world.portFile);
    ASSERT_EQ(half.Open(big), 1);
    ASSERT_TRUE(half.Send(Bytes(70, 4)));
    shutdown(half.Socket().Fd(), SHUT_WR);
    EXPECT_TRUE(half.ClosedByPeer());
    EXPECT_TRUE(kalmor->Alive());
    ExpectServed();
}

TEST_F(Robustness, SilentAndNonReadingClientsDoNotHoldUpOthers) {
    const std::string huge = world.root + "/data/huge.bin";
    WriteFile(huge, Bytes(64 << 20, 0x5A));
    FileClient stalled(world.portFile);
    ASSERT_EQ(stalled.Open(huge), 1);
    ASSERT_TRUE(stalled.Request(4, 0, static_cast<std::int32_t>(0xFF000000u)));  // and never reads
    Client silentFile(world.portFile), silentDir(world.portDir);
    FileClient halfway(world.portFile);
    ASSERT_TRUE(halfway.Send(Bytes(10, 1)));  // and then nothing

    const auto start = std::chrono::steady_clock::now();
    ExpectServed();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(kalmor->Alive());
}

TEST_F(Robustness, EndedConnectionsAreReapedAndGiveBackTheirThreads) {
    ExpectServed();
    std::this_thread::sleep_for(1s);
    const int threads = kalmor->Threads();
    const long virtualKb = kalmor->VirtualKb();
    const int descriptors = kalmor->OpenDescriptors();
    for (int i = 0; i < 300; ++i) {
        FileClient file(world.portFile);
        ASSERT_EQ(file.Open(big), 1);
        ASSERT_EQ(file.Read(10)->size(), 10u);
        ASSERT_TRUE(file.Request(2, 0, 0));
        ASSERT_TRUE(file.ClosedByPeer());
    }
    // Threads that ended but were never joined keep their 8 MB stacks: 300 of them would be 2.4 GB.
    // The allocator's per-thread arenas (64 MB of address space each) may add a few hundred MB.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (kalmor->Threads() > threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(1s);
    EXPECT_LE(kalmor->Threads(), threads);
    EXPECT_LE(kalmor->OpenDescriptors(), descriptors);
    EXPECT_LT(kalmor->VirtualKb() - virtualKb, 1024 * 1024);
}

// A connection that holds no file open is ended after a short silence; one with a file open (a
// paused player) is not.
TEST_F(ServedArchive, ConnectionsWithoutAnOpenFileEndWhenIdle) {
    world.values["IdleWithoutFileMs"] = "400";
    Start();
    FileClient paused(world.portFile), failedOpen(world.portFile), silent(world.portFile);
    DirClient dir(world.portDir);
    ASSERT_EQ(paused.Open(big), 1);
    ASSERT_EQ(failedOpen.Open(world.root + "/none"), 0);
    ASSERT_TRUE(dir.Slots(day + "/cam0"));
    std::this_thread::sleep_for(1200ms);
    const auto data = paused.Read(10);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 10u);
    for (Client* idle : std::initializer_list<Client*>{&failedOpen, &silent, &dir}) {
        EXPECT_TRUE(idle->ClosedByPeer(100ms));
    }
}

}  // namespace
}  // namespace kalmortest
