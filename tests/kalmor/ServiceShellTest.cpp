// The service shell as kalmor runs it: registration options, the unit file, plain runs and runs
// under systemd's conventions. TOVIREX_UNIT_DIR always points into the test's own folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "KalmorFixture.h"

namespace kalmortest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// KeyFile turns a key into the path of a file, so the tests check registration by looking at
// files.
const std::string kAppIdKey = "HKEY_CLASSES_ROOT\\AppID\\{3F6A1C2E-5B7D-4E90-A1C3-8D2F4B6E7A15}";
const std::string kProgramKey = "HKEY_CLASSES_ROOT\\AppID\\kalmor";

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
  public:
    // Binds before the tests start kalmor, so that a datagram sent early waits in the queue
    // instead of being lost. The address is zeroed and at most one byte less than sun_path is
    // copied, which keeps the path terminated.
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A constructor cannot use ASSERT, so the result is kept for Bound.
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval tv{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~NotifySocket() {
        close(fd_);
        unlink(path_.c_str());
    }
    bool Bound() const { return bound_; }
    // The next datagram, empty after 5 s of silence.
    std::string Next() {
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    // True when nothing arrives within `wait`; a datagram that does arrive is consumed, and Next
    // will not see it. The whole wait goes into the microseconds field, so it must be above 0,
    // which would mean no timeout, and below one second: 700 ms gives 700000, within the field's
    // limit of 999999.
    bool Silent(std::chrono::milliseconds wait) {
        timeval tv{0, static_cast<suseconds_t>(wait.count() * 1000)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buffer[64];
        const bool silent = recv(fd_, buffer, sizeof buffer, 0) < 0;
        const timeval back{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &back, sizeof back);
        return silent;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

// Each case runs on a new world, so a registration left by one cannot decide the next. Where two
// options are given the last one decides: /RegServer /Service leaves a unit file, and the reverse
// order leaves none. Either - or / may lead the option, and letter case does not matter.
TEST(KalmorShell, AnOptionCountsOnlyWhenItEndsTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        bool registered, asService;
    };
    const std::vector<Case> cases = {
        {{"/Service"}, 0, true, true},
        {{"-sERVICE"}, 0, true, true},
        {{"-RegServer"}, 0, true, false},
        {{"/regserver"}, 0, true, false},
        {{"/RegServer", "/Service"}, 0, true, true},
        {{"/Service", "/RegServer"}, 0, true, false},
        // Nothing matches, so it runs, and an unregistered program ends with "file not found".
        {{"/Service", "now"}, 2, false, false},
        {{"Service"}, 2, false, false},
        {{}, 2, false, false},
        {{"/UnregServer"}, 0, false, false},
    };
    for (const Case& c : cases) {
        World world;
        world.WriteSettings();
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(RunKalmor(world, c.args), c.exitCode);
        EXPECT_EQ(fs::exists(world.KeyFile(kAppIdKey)), c.registered);
        EXPECT_EQ(fs::exists(world.KeyFile(kProgramKey)), c.registered);
        EXPECT_EQ(fs::exists(world.units + "/kalmor.service"), c.asService);
        if (c.registered) {
            const std::string appId = ReadText(world.KeyFile(kAppIdKey));
            EXPECT_NE(appId.find("@=Kalmor\n"), std::string::npos) << appId;
            // Comparing the search result with asService checks both ways: the value must be there
            // for a service and missing for a plain program.
            EXPECT_EQ(appId.find("LocalService=Kalmor\n") != std::string::npos, c.asService) << appId;
            EXPECT_EQ(appId.find("ServiceParameters=-Service\n") != std::string::npos, c.asService) << appId;
            // The whole text is compared, so any further value in this key fails the test.
            EXPECT_EQ(ReadText(world.KeyFile(kProgramKey)), "AppID={3F6A1C2E-5B7D-4E90-A1C3-8D2F4B6E7A15}\n");
        }
    }
}

TEST(KalmorShell, ServiceWritesTheUnitAndRegistrationChangesRemoveIt) {
    World world;
    world.WriteSettings();
    const std::string unit = world.units + "/kalmor.service";
    ASSERT_EQ(RunKalmor(world, {"-Service"}), 0);
    const std::string text = ReadText(unit);
    // Each expected line keeps its line end, so a longer value does not pass: Type=notify-reload
    // would not match Type=notify. The ExecStart path is canonical, so the unit must name the
    // binary by its absolute path with links resolved.
    for (const std::string& line : std::vector<std::string>{
             "[Service]\n", "Type=notify\n", "Restart=on-failure\n",
             "ExecStart=\"" + fs::canonical(KalmorBinary()).string() + "\"\n", "After=network.target\n",
             "Documentation=man:kalmor(8)\n", "WantedBy=multi-user.target\n",
             "Environment=\"TOVIREX_REGISTRY=" + world.registry + "\"\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    }
    // Registering again as a program removes the service and leaves it removed.
    ASSERT_EQ(RunKalmor(world, {"-RegServer"}), 0);
    EXPECT_FALSE(fs::exists(unit));
    EXPECT_EQ(ReadText(world.KeyFile(kAppIdKey)).find("LocalService"), std::string::npos);
    // Registering as a service over an installed one installs it anew.
    ASSERT_EQ(RunKalmor(world, {"-Service"}), 0);
    ASSERT_EQ(RunKalmor(world, {"-Service"}), 0);
    EXPECT_TRUE(fs::exists(unit));
    EXPECT_EQ(RunKalmor(world, {"-UnregServer"}), 0);
    EXPECT_FALSE(fs::exists(unit));
    EXPECT_FALSE(fs::exists(world.KeyFile(kAppIdKey)));
    EXPECT_FALSE(fs::exists(world.KeyFile(kProgramKey)));
}

TEST(KalmorShell, PlainRunReportsOnStandardOutputAndStopsOnEitherSignal) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        World world;
        world.WriteSettings();
        // An unregistered kalmor exits with code 2, so it is registered first.
        ASSERT_EQ(RunKalmor(world, {"/RegServer"}), 0);
        KalmorProcess kalmor(world);
        // The signal is sent only after this line appears, so it cannot hit the process while it
        // is still starting.
        ASSERT_TRUE(kalmor.WaitForOutput("Service started\n")) << kalmor.Output();
        kill(kalmor.Pid(), sig);
        // WaitForExit gives nullopt on a timeout, which is not equal to 0, so a hang fails here
        // too.
        EXPECT_EQ(kalmor.WaitForExit(5s), 0);
    }
}

TEST(KalmorShell, UnderSystemdReportsReadinessAndStoppingOnTheNotifySocket) {
    World world;
    world.WriteSettings();
    // Service mode needs both this registration and a sign of systemd in the environment, here
    // NOTIFY_SOCKET.
    ASSERT_EQ(RunKalmor(world, {"/Service"}), 0);
    NotifySocket notify(world.temp.Path() + "/notify");
    ASSERT_TRUE(notify.Bound());
    KalmorProcess kalmor(world, {{"NOTIFY_SOCKET", world.temp.Path() + "/notify"}});
    EXPECT_EQ(notify.Next(), "READY=1");
    // Ready means listening.
    EXPECT_TRUE(Client(world.portAuth).Connected());
    kill(kalmor.Pid(), SIGTERM);
    EXPECT_EQ(notify.Next(), "STOPPING=1");
    EXPECT_EQ(kalmor.WaitForExit(5s), 0);
    // Its reports went to the system log, not to standard output.
    EXPECT_FALSE(kalmor.WaitForOutput("Service started", 100ms));
}

TEST(KalmorShell, RunsAsAPlainProcessUnlessRegisteredAsAServiceAndStartedBySystemd) {
    struct Case {
        std::string option;
        std::map<std::string, std::string> env;
    };
    // Registered as a service but started by hand; and started by systemd but registered as a program.
    const std::vector<Case> cases = {{"/Service", {}},
                                     {"/RegServer", {{"NOTIFY_SOCKET", "notify"}}},
                                     {"/RegServer", {{"INVOCATION_ID", "0123456789abcdef"}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + (c.env.empty() ? "" : " " + c.env.begin()->first));
        World world;
        world.WriteSettings();
        ASSERT_EQ(RunKalmor(world, {c.option}), 0);
        NotifySocket notify(world.temp.Path() + "/notify");
        auto env = c.env;
        // The socket's path depends on this world's temporary folder, so it can be filled in only
        // here.
        if (env.count("NOTIFY_SOCKET")) env["NOTIFY_SOCKET"] = world.temp.Path() + "/notify";
        KalmorProcess kalmor(world, env);
        EXPECT_TRUE(kalmor.WaitForOutput("Service started\n")) << kalmor.Output();
        // Checked after the start message, so that a READY=1 already sent would be waiting in the
        // queue and break the silence.
        EXPECT_TRUE(notify.Silent(200ms));
        EXPECT_EQ(kalmor.Stop(), 0);
    }
}

// A port held by someone else at the start is tried again until it is free, and the service is
// reported ready only once all three listen.
TEST(KalmorShell, APortHeldAtTheStartIsRetriedAndReadinessWaitsForAllThree) {
    for (const auto held : {&World::portAuth, &World::portDir, &World::portFile}) {
        World world;
        world.WriteUsers({UserRecord("u", "p", {"127.0.0.1"})});
        world.WriteSettings();
        ASSERT_EQ(RunKalmor(world, {"/Service"}), 0);
        const std::uint16_t port = world.*held;
        SCOPED_TRACE(port);
        auto holder = std::make_unique<tovira::platform::Socket>(tovira::platform::Socket::Tcp());
        // Taken before kalmor starts, so its first attempt to listen on this port must fail.
        ASSERT_TRUE(holder->Listen(kLocalhost, port, 1));
        NotifySocket notify(world.temp.Path() + "/notify");
        ASSERT_TRUE(notify.Bound());
        KalmorProcess kalmor(world, {{"NOTIFY_SOCKET", world.temp.Path() + "/notify"}});
        const std::string status = notify.Next();
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(status.rfind("STATUS=", 0), 0u) << status;
        EXPECT_NE(status.find(std::to_string(port)), std::string::npos) << status;
        // 700 ms stays below Silent's one-second limit; a repeated STATUS datagram would break the
        // silence just as READY=1 would.
        EXPECT_TRUE(notify.Silent(700ms));  // not ready
        // The log is in Windows-1251, so the UTF-8 text is converted before the search. On a
        // timeout the log comes back as it is, and the find fails.
        const std::string busy = CpText("[-] Порт " + std::to_string(port) + " занят");
        EXPECT_NE(world.LogTextOnceItHolds(busy).find(busy), std::string::npos);

        // From here Next allows five seconds for a retry to take the port.
        holder.reset();
        EXPECT_EQ(notify.Next(), "READY=1");
        ASSERT_EQ(Authorize(world.portAuth, "u", "p"), 1);
        // 0 is the answer for a file that is not there; no answer at all would give INT32_MIN, so
        // this shows that the port is served.
        EXPECT_EQ(FileClient(world.portFile).Open(world.root + "/none"), 0);
        EXPECT_TRUE(DirClient(world.portDir).Slots(world.root));
        EXPECT_EQ(kalmor.Stop(), 0);
    }
}

}  // namespace
}  // namespace kalmortest
