/*
 * Runs server discovery and authorization against small scripted servers on the local machine and
 * compares what the view was told with what went over the connection. Each test points the
 * PortAuth value at its own server, starts a scan, a single search or an authorization, and then
 * reads the recorded messages, progress, servers and button states. A scan works on its own
 * thread, so it has to be joined before the recording is read. Likewise a server is stopped before
 * the bytes its script collected are read.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "FakeServer.h"
#include "net/Discovery.h"

namespace tovira {
namespace {

using test::FakeServer;

// The first number of the address is in the highest byte: 0x7F is 127.
constexpr platform::IPv4 kLocalhost = 0x7F000001;

// Records what the dialog would show; the scan calls it from its own thread.
class RecordingView : public DiscoveryView {
  public:
    // Cyrillic by default, so an authorization with these values has to convert them to
    // Windows-1251 before sending.
    std::string user = "оператор", password = "пароль";
    bool answerOk = true;
    std::function<void(int)> onProgress;
    std::function<void()> onAsk;

    void ShowMessage(TextId text) override {
        Locked([&] { messages.push_back(text); });
    }
    void ClearServers() override {
        Locked([&] { servers.clear(); });
    }
    void AddServer(const wire::ServerRecord& record) override {
        Locked([&] { servers.push_back(record); });
    }
    void SetProgress(int percent) override {
        Locked([&] { progress.push_back(percent); });
        // Called after the lock is released: the mutex is not recursive, so a callback that led
        // back into the view would otherwise block itself. It runs on the thread that reports the
        // progress, which in a scan is the scan's own.
        if (onProgress) onProgress(percent);
    }
    void SetButtonsEnabled(bool enabled) override {
        Locked([&] { buttons.push_back(enabled); });
    }
    bool AskCredentials(std::string& u, std::string& p) override {
        // Runs before the credentials are handed over, so a test can look at the state of things
        // while the user would still be typing.
        if (onAsk) onAsk();
        u = user;
        p = password;
        return answerOk;
    }

    // Read once the procedure (or the scan's thread) has ended.
    std::vector<TextId> messages;
    std::vector<int> progress;
    std::vector<wire::ServerRecord> servers;
    std::vector<bool> buttons;

  private:
    template <typename F>
    void Locked(F f) {
        std::lock_guard lock(mutex_);
        f();
    }
    std::mutex mutex_;
};

// Answers the server-name request with `name`.
FakeServer::Script NameServer(std::string name) {
    // The name is captured by value because the script runs after this function has returned.
    return [name](platform::Socket& s) {
        std::uint8_t command = 0;
        if (s.Receive(&command, 1) == 1 && command == wire::kCommandServerName) test::SendText(s, name);
    };
}

class DiscoveryTest : public ::testing::Test {
  protected:
    test::TestRegistry registry;
};

TEST(DiscoverySubnets, ParseList) {
    EXPECT_EQ(ParseSubnetList("127.0.0"), (std::vector<std::string>{"127.0.0"}));
    // Spaces around an item are dropped, but a repeated subnet is kept and will be scanned twice.
    EXPECT_EQ(ParseSubnetList(" 127.0.0 ,127.0.0,10.1.2"),
              (std::vector<std::string>{"127.0.0", "127.0.0", "10.1.2"}));
    // An item needs exactly three numbers up to 255. Four parts, two parts, 256, letters and empty
    // items are each left out without an error, which here leaves nothing.
    EXPECT_EQ(ParseSubnetList("127.0.0.1,1.2,256.0.0,a.b.c,,"), std::vector<std::string>{});
    EXPECT_EQ(ParseSubnetList(""), std::vector<std::string>{});
}

TEST_F(DiscoveryTest, ScanSubnetsValueReplacesTheSystemList) {
    registry.Set("ScanSubnets", "127.0.0,127.0.1");
    EXPECT_EQ(ScanSubnets(), (std::vector<std::string>{"127.0.0", "127.0.1"}));
    registry.Set("ScanSubnets", "nonsense");
    EXPECT_TRUE(ScanSubnets().empty()) << "set, the value is the list even when nothing in it is usable";
}

// Only 127.0.0.1 answers; the subnet is listed twice, so the server is found twice.
TEST_F(DiscoveryTest, ScanFindsTheServerOnceForEachListedSubnet) {
    const std::string name = *Cp1251::FromUtf8("Пост 1");
    FakeServer server(NameServer(name));
    registry.SetPort("PortAuth", server.Port());
    registry.Set("ScanSubnets", "127.0.0, 127.0.0");

    RecordingView view;
    SubnetScan scan;
    ASSERT_TRUE(scan.Start(view, ScanSubnets(), "/tmp/cache"));
    // The refused start must leave the view alone: the button states below show one disabling and
    // one enabling, not two.
    EXPECT_FALSE(scan.Start(view, {"127.0.0"}, "")) << "one scan at a time";
    scan.Join();
    EXPECT_FALSE(scan.Running());
    server.Stop();

    ASSERT_EQ(view.servers.size(), 2u);
    for (const wire::ServerRecord& record : view.servers) {
        EXPECT_EQ(record.name, name) << "kept in the server's code page";
        EXPECT_EQ(record.address, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
        EXPECT_EQ(record.cacheFolder, "/tmp/cache");
        EXPECT_EQ(record.caching, 0);
        EXPECT_EQ(record.cacheMegabytes, 0);
    }
    EXPECT_TRUE(view.messages.empty()) << "addresses that do not answer show nothing";
    // Two subnets of 254 host addresses make 508 reports, one after each address, whether it
    // answered or not. Index 253 is the 254th report, and 254 * 100 / 508 is 50.
    ASSERT_EQ(view.progress.size(), 508u);
    EXPECT_EQ(view.progress[253], 50);
    EXPECT_EQ(view.progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(view.progress.begin(), view.progress.end()));
    EXPECT_EQ(view.buttons, (std::vector<bool>{false, true}));
}

TEST_F(DiscoveryTest, StopEndsTheScanBeforeTheNextAddress) {
    FakeServer server(NameServer("x"));
    registry.SetPort("PortAuth", server.Port());
    RecordingView view;
    SubnetScan scan;
    // The callback runs on the scan's own thread, so Stop may only ask for the end; waiting there
    // for the thread would never finish.
    view.onProgress = [&](int) { scan.Stop(); };
    ASSERT_TRUE(scan.Start(view, {"127.0.0", "127.0.0"}, ""));
    scan.Join();
    EXPECT_FALSE(scan.Running());
    // One address of 508 is 100 / 508, rounded down to 0. The closing 100 is reported even though
    // the scan was cut short.
    EXPECT_EQ(view.progress, (std::vector<int>{0, 100}));  // after the first address, then stopped
    EXPECT_EQ(view.buttons.back(), true);
    EXPECT_EQ(view.servers.size(), 1u);
}

TEST_F(DiscoveryTest, ScanOfNoSubnetsEndsAtOnce) {
    RecordingView view;
    SubnetScan scan;
    // An empty list is not an error: Start succeeds, and the buttons are still disabled and
    // enabled again as in a full scan.
    ASSERT_TRUE(scan.Start(view, {}, ""));
    scan.Join();
    EXPECT_TRUE(view.servers.empty());
    EXPECT_EQ(view.buttons, (std::vector<bool>{false, true}));
}

TEST_F(DiscoveryTest, SearchByAddress) {
    {
        FakeServer server(NameServer("NONAME"));
        registry.SetPort("PortAuth", server.Port());
        RecordingView view;
        EXPECT_TRUE(SearchByAddress(view, kLocalhost, 1000, "/c"));
        ASSERT_EQ(view.servers.size(), 1u);
        EXPECT_EQ(view.servers[0].name, "NONAME");
        // A single search only enables the buttons at its end; unlike a scan, it does not disable
        // them first.
        EXPECT_EQ(view.buttons, std::vector<bool>{true});
    }
    {
        // The connection succeeds but no name comes, which must be told apart from an address
        // where nobody listens.
        FakeServer silent([](platform::Socket& s) {
            std::uint8_t command = 0;
            s.Receive(&command, 1);  // and closes without a name
        });
        registry.SetPort("PortAuth", silent.Port());
        RecordingView view;
        EXPECT_FALSE(SearchByAddress(view, kLocalhost, 1000, "/c"));
        EXPECT_EQ(view.messages, std::vector<TextId>{TextId::ServerDidNotAnswer});
        // After this the registry still gives the same port, but nothing accepts on it, so the
        // next search fails at connecting and shows the other message.
        silent.Stop();
        // Nobody listens now.
        EXPECT_FALSE(SearchByAddress(view, kLocalhost, 1000, "/c"));
        EXPECT_EQ(view.messages.back(), TextId::AddressHasNoServer);
        EXPECT_TRUE(view.servers.empty());
    }
}

// The authorization service, answering with `reply` (cut to `sendBytes` when given) and
// recording the request it received.
struct AuthService {
    std::vector<std::uint8_t> reply;
    std::size_t sendBytes = wire::kAuthReplySize;
    std::string received;  // read after Stop

    void operator()(platform::Socket& s) {
        std::uint8_t buffer[256];
        // A stream may deliver the request in pieces, so they are collected until the command byte
        // and the whole body are there. A client that closes early gets no reply, and what it did
        // send stays in received.
        for (;;) {  // everything until the request is whole or the client stops
            const long n = s.Receive(buffer, sizeof buffer);
            if (n <= 0) return;
            received.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
            if (received.size() >= 1 + wire::kAuthRequestSize) break;
        }
        // The smaller of the two lengths keeps the send inside the reply. With sendBytes 0 nothing
        // goes out and the client sees the connection close.
        s.SendAll(reply.data(), std::min(sendBytes, reply.size()));
    }
};

TEST_F(DiscoveryTest, AuthorizationOutcomes) {
    // The third root is empty on purpose. A reply that counts 4 roots must yield 3, with the empty
    // one dropped and the first converted from Windows-1251 to UTF-8.
    std::vector<std::string> roots = {*Cp1251::FromUtf8("D:\\Архив"), "E:\\Video", "", "/srv/video"};
    struct Case {
        const char* what;
        wire::AuthReply reply;
        std::size_t sendBytes;
        AuthOutcome::Kind kind;
        std::vector<TextId> messages;
        std::vector<std::string> roots;
    };
    // A count of -1 is a refusal and 0 still authorizes, only without roots. A cut reply yields no
    // roots, not even those that arrived whole. A count of 300 is rejected although the reply is
    // complete, and is reported like a server that did not answer.
    const std::vector<Case> cases = {
        {"authorized",
         {4, roots},
         wire::kAuthReplySize,
         AuthOutcome::Kind::Authorized,
         {},
         {"D:\\Архив", "E:\\Video", "/srv/video"}},
        {"authorized without roots", {0, {}}, wire::kAuthReplySize, AuthOutcome::Kind::Authorized, {}, {}},
        {"refused", {-1, {}}, wire::kAuthReplySize, AuthOutcome::Kind::Refused, {TextId::AccessDenied}, {}},
        {"closed mid-reply", {2, roots}, 30000, AuthOutcome::Kind::Failed, {TextId::ServerDidNotAnswer}, {}},
        {"closed before the reply",
         {2, roots},
         0,
         AuthOutcome::Kind::Failed,
         {TextId::ServerDidNotAnswer},
         {}},
        {"count past the roots a reply holds",
         {300, {}},
         wire::kAuthReplySize,
         AuthOutcome::Kind::Failed,
         {TextId::ServerDidNotAnswer},
         {}},
    };
    for (const Case& c : cases) {
        // Declared before the server, which holds a reference to it and so must be destroyed
        // first. The reference also makes the script write into this object; a copy would leave
        // received empty here.
        AuthService service;
        service.reply = wire::EncodeAuthReply(c.reply);
        service.sendBytes = c.sendBytes;
        FakeServer server(std::ref(service));
        registry.SetPort("PortAuth", server.Port());
        RecordingView view;
        const auto start = std::chrono::steady_clock::now();
        const AuthOutcome outcome = Authorize(view, kLocalhost, 1000);
        // A reply that breaks off must be given up soon, not waited for without end.
        EXPECT_LT(test::Since(start), std::chrono::seconds(3)) << c.what;
        EXPECT_EQ(outcome.kind, c.kind) << c.what;
        EXPECT_EQ(view.messages, c.messages) << c.what;
        EXPECT_EQ(outcome.roots, c.roots) << c.what;
        server.Stop();

        // Checked in the failing cases too: whatever the reply, the request was sent whole.
        // Stopping here on a wrong size also protects the indexing below.
        ASSERT_EQ(service.received.size(), 1 + wire::kAuthRequestSize) << c.what;
        EXPECT_EQ(service.received[0], wire::kCommandAuthorize);
        const std::vector<std::uint8_t> request(service.received.begin() + 1, service.received.end());
        EXPECT_EQ(
            service.received.substr(1),
            std::string(
                reinterpret_cast<const char*>(
                    wire::EncodeAuthRequest({*Cp1251::FromUtf8(view.user), *Cp1251::FromUtf8(view.password)})
                        .data()),
                wire::kAuthRequestSize))
            << "name at 0 and password at 64, in Windows-1251";
    }
}

// The service drops a client silent for a few seconds: no connection is open while the user types.
TEST_F(DiscoveryTest, AuthorizationConnectsOnlyOnceTheCredentialsAreGiven) {
    AuthService service;
    service.reply = wire::EncodeAuthReply({1, {"/srv"}});
    FakeServer server(std::ref(service));
    registry.SetPort("PortAuth", server.Port());
    RecordingView view;
    // Starts at -1 so that a question never asked is not mistaken for one asked with no connection
    // open.
    int connectionsWhileAsking = -1;
    view.onAsk = [&] { connectionsWhileAsking = server.Connections(); };
    EXPECT_EQ(Authorize(view, kLocalhost, 1000).kind, AuthOutcome::Kind::Authorized);
    EXPECT_EQ(connectionsWhileAsking, 0);
}

TEST_F(DiscoveryTest, AuthorizationSendsNothingItCannotSendWhole) {
    AuthService service;
    service.reply = wire::EncodeAuthReply({0, {}});
    FakeServer server(std::ref(service));
    registry.SetPort("PortAuth", server.Port());

    struct Case {
        const char* what;
        std::string user, password;
        bool ok;
    };
    // In the first case the user cancels; in the others the credentials cannot be put into a
    // request. The escaped bytes are one Chinese character in UTF-8, which Windows-1251 does not
    // have.
    const std::vector<Case> cases = {
        {"dialog cancelled", "u", "p", false},
        {"password too long", "u", std::string(64, 'p'), true},
        {"user name with a character outside the code page", "\xE4\xB8\xAD", "p", true},
        {"password with a character outside the code page", "u", "secret\xE4\xB8\xAD", true},
    };
    for (const Case& c : cases) {
        RecordingView view;
        view.user = c.user;
        view.password = c.password;
        view.answerOk = c.ok;
        const AuthOutcome outcome = Authorize(view, kLocalhost, 1000);
        EXPECT_EQ(outcome.kind, AuthOutcome::Kind::Failed) << c.what;
        // A cancelled dialog needs no explanation, so its detail is empty; the other failures must
        // give a reason.
        EXPECT_EQ(outcome.detail.empty(), !c.ok) << c.what;
        // Only the last case has this word in its password, and there the reason for the failure
        // concerns that very password.
        EXPECT_EQ(outcome.detail.find("secret"), std::string::npos) << "the password is never repeated";
    }
    server.Stop();
    EXPECT_EQ(server.Connections(), 0) << "credentials that cannot go out open no connection";
    EXPECT_TRUE(service.received.empty());

    RecordingView view;
    // The default credentials can be encoded, so this attempt does get as far as connecting, and
    // fails because the server has been stopped.
    EXPECT_EQ(Authorize(view, kLocalhost, 1000).kind, AuthOutcome::Kind::Failed);
    EXPECT_EQ(view.messages, std::vector<TextId>{TextId::ServerUnreachable});
}

}  // namespace
}  // namespace tovira
