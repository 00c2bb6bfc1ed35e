/*
 * Exercises the platform socket over loopback: address text, the rule that refuses other machines,
 * connects with a timeout, and peers that refuse, close or stay silent. Tests that listen ask for
 * port 0 and read the number the system chose from LocalPort, so no fixed port has to be free. The
 * SocketLoopbackRule tests assert LoopbackOnly() first and stop there when the environment does
 * not set the rule.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/Socket.h"

namespace tovira::platform {
namespace {

// The first octet sits in the highest byte: 0x7F is 127, so this is 127.0.0.1.
constexpr IPv4 kLocalhost = 0x7F000001;

// A failed F_GETFL gives -1, which has the O_NONBLOCK bit set, so a bad descriptor counts as not
// blocking and fails the expectation.
bool IsBlocking(const Socket& s) {
    return (fcntl(s.Fd(), F_GETFL, 0) & O_NONBLOCK) == 0;
}

TEST(SocketAddress, ParseAndFormat) {
    struct Case {
        std::string text;
        std::optional<IPv4> want;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", 0x7F000001},    {"0.0.0.0", 0},           {"255.255.255.255", 0xFFFFFFFF},
        {"10.1.2.3", 0x0A010203},     {"1.2.3", std::nullopt},  {"1.2.3.4.5", std::nullopt},
        {"256.0.0.1", std::nullopt},  {"1.2.3.", std::nullopt}, {" 1.2.3.4", std::nullopt},
        {"0x7f.0.0.1", std::nullopt}, {"1..2.3", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseIPv4(c.text), c.want) << c.text;
        if (c.want) {
            // Accepted texts here have no leading zeros, so formatting must give back the very
            // same characters.
            EXPECT_EQ(FormatIPv4(*c.want), c.text);
        }
    }
}

// Tries both ends of the range and the numbers directly outside it, 0x7EFFFFFF and 0x80000000.
TEST(SocketAddress, LoopbackIsAll127Slash8) {
    EXPECT_TRUE(IsLoopback(0x7F000000));
    EXPECT_TRUE(IsLoopback(0x7FFFFFFF));
    EXPECT_TRUE(IsLoopback(0x7F000002));
    EXPECT_FALSE(IsLoopback(0x7EFFFFFF));
    EXPECT_FALSE(IsLoopback(0x80000000));
    EXPECT_FALSE(IsLoopback(0));
}

// The rule that keeps tests and CI off every other machine: a refused connect never reaches
// connect(), so the socket is as new afterwards and not a single packet was sent.
TEST(SocketLoopbackRule, RefusesOtherAddressesBeforeConnecting) {
    ASSERT_TRUE(LoopbackOnly()) << "run under ctest, which sets TOVIRA_LOOPBACK_ONLY=1";
    Socket listener = Socket::Tcp();
    ASSERT_TRUE(listener.Listen(kLocalhost, 0, 4));

    for (const char* target : {"10.0.0.1", "192.0.2.1", "128.0.0.1", "126.255.255.255"}) {
        Socket s = Socket::Tcp();
        ASSERT_TRUE(s.Valid());
        // gtest allows one stderr capture at a time, so each round must end its own before the
        // next begins.
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(s.ConnectWithTimeout(*ParseIPv4(target), 55888, 5000), -1) << target;
        // The timeout passed is 5000 ms; returning within 100 ms shows that no wait for an answer
        // took place.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << target;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(target), std::string::npos) << "the refusal is said on stderr";

        // A started connect would leave the socket connecting (EALREADY) or failed; this one is new.
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        EXPECT_EQ(getpeername(s.Fd(), reinterpret_cast<sockaddr*>(&peer), &length), -1);
        EXPECT_EQ(errno, ENOTCONN);
        EXPECT_TRUE(IsBlocking(s));
        // The refused socket itself must still connect. Nothing accepts here: the kernel completes
        // the handshake for a listening socket.
        EXPECT_EQ(s.ConnectWithTimeout(kLocalhost, listener.LocalPort(), 2000), 0) << target;
    }
}

TEST(SocketLoopbackRule, NamesResolveWithoutAskingAnotherMachine) {
    ASSERT_TRUE(LoopbackOnly());
    EXPECT_EQ(ResolveIPv4("127.0.0.2"), 0x7F000002u);
    EXPECT_EQ(ResolveIPv4("localhost"), kLocalhost);  // from /etc/hosts
    // The .invalid domain is reserved and never names a real host.
    EXPECT_EQ(ResolveIPv4("no-such-host.invalid"), std::nullopt);
    EXPECT_EQ(ResolveIPv4(""), std::nullopt);
}

TEST(SocketConnect, ConnectsAndStaysBlocking) {
    Socket listener = Socket::Tcp();
    ASSERT_TRUE(listener.Listen(kLocalhost, 0, 4));
    ASSERT_NE(listener.LocalPort(), 0);

    Socket client = Socket::Tcp();
    // A source address other than the listener's own lets the check on `peer` below tell the two
    // ends apart.
    ASSERT_TRUE(client.BindLocal(0x7F000002));
    ASSERT_EQ(client.ConnectWithTimeout(kLocalhost, listener.LocalPort(), 2000), 0);
    EXPECT_TRUE(IsBlocking(client));
    EXPECT_NE(fcntl(client.Fd(), F_GETFD) & FD_CLOEXEC, 0);

    IPv4 peer = 0;
    Socket served = listener.Accept(peer);
    ASSERT_TRUE(served.Valid());
    EXPECT_EQ(peer, 0x7F000002u);
    EXPECT_NE(fcntl(served.Fd(), F_GETFD) & FD_CLOEXEC, 0);

    std::vector<std::uint8_t> big(300'000, 7), got(big.size());
    // A small exchange first proves the connection works, so the later failure can only come from
    // the close.
    ASSERT_TRUE(client.SendAll(big.data(), 4));
    ASSERT_TRUE(served.ReceiveAll(got.data(), 4));
    // Peer gone: the send fails instead of raising SIGPIPE, which would end this test program.
    served.Close();
    bool failed = false;
    // A send can succeed after the peer has closed, since it only fills the kernel's buffer until
    // the reset arrives. Hence up to ten rounds, ending at the first failure.
    for (int i = 0; i < 10 && !failed; ++i) failed = !client.SendAll(big.data(), big.size());
    EXPECT_TRUE(failed);
}

TEST(SocketConnect, RefusedPortFailsAndStaysBlocking) {
    Socket probe = Socket::Tcp();
    ASSERT_TRUE(probe.Listen(kLocalhost, 0, 1));
    // The number must be read while the probe is still open; closing it gives up the port.
    const std::uint16_t port = probe.LocalPort();
    probe.Close();  // nothing listens there now

    Socket s = Socket::Tcp();
    EXPECT_EQ(s.ConnectWithTimeout(kLocalhost, port, 2000), -1);
    EXPECT_TRUE(IsBlocking(s));
}

TEST(SocketConnect, ReceiveTimeoutEndsAWaitOnASilentPeer) {
    Socket listener = Socket::Tcp();
    ASSERT_TRUE(listener.Listen(kLocalhost, 0, 1));
    Socket client = Socket::Tcp();
    ASSERT_EQ(client.ConnectWithTimeout(kLocalhost, listener.LocalPort(), 2000), 0);
    // The listener never accepts or sends, so only this 100 ms limit can end the read below. The 2
    // second bound leaves room for a slow machine.
    ASSERT_TRUE(client.SetReceiveTimeout(100));
    std::uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.ReceiveAll(&byte, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace tovira::platform
