// The kernel's number in "kernel.pid", drovan's record of the kernels it started, and the guard that
// decides which process may be ended by that number.
// The guard is only called here: no test lets a kill reach a process it did not start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "DrovanFixture.h"
#include "Kernel.h"
#include "Registry.h"
#include "platform/Process.h"

namespace drovantest {
namespace {

namespace fs = std::filesystem;
using tovira::drovan::IsKernelProcess;
using tovira::drovan::MayEndAsKernel;

// A value of drovan's record of kernels; empty when missing.
std::string RecordValue(const std::string& name) {
    tovira::CRegistry key;
    if (key.Open(tovira::drovan::kKernelRecordKey) != tovira::CRegistry::Status::Ok) return {};
    return key.Get(name).value_or("");
}

void SetRecordValue(const std::string& name, const std::string& value) {
    tovira::CRegistry key;
    ASSERT_EQ(key.Open(tovira::drovan::kKernelRecordKey), tovira::CRegistry::Status::Ok);
    ASSERT_EQ(key.Set(name, value), tovira::CRegistry::Status::Ok);
}
using tovira::drovan::ReadKernelPid;

TEST(KernelPid, IsTheFirstFourBytesAsALittleEndianNumber) {
    struct Case {
        std::string label, bytes;
        std::optional<std::int32_t> pid;
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"four bytes", "\x39\x30\x00\x00"s, 12345},
        {"the recorder's further bytes", "\x39\x30\x00\x00\x07\x08"s, 12345},
        {"every byte counts", "\x01\x02\x03\x04"s, 0x04030201},
        {"negative", "\xfb\xff\xff\xff"s, -5},
        {"too short", "\x39\x30\x00"s, std::nullopt},
        {"empty", ""s, std::nullopt},
    };
    tovira::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tovira::test::WriteBytes(dir / "kernel.pid", c.bytes);
        EXPECT_EQ(ReadKernelPid(dir / "kernel.pid"), c.pid);
    }
    EXPECT_EQ(ReadKernelPid(dir / "missing"), std::nullopt);
    fs::create_directory(dir / "folder");
    EXPECT_EQ(ReadKernelPid(dir / "folder"), std::nullopt);
    // A FIFO would hold the reader until someone writes.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ReadKernelPid(dir / "fifo"), std::nullopt);
}

TEST(KernelGuard, LetsOnlyTheHomeFoldersKernelProgramBeEnded) {
    World world, other;
    const std::string kernelProgram = world.home + "Kernel.exe";
    Child kernel = StartStandIn(world, "Kernel.exe");
    Child viewer = StartStandIn(world, "observer.exe", /*linger=*/true);
    Child otherKernel = StartStandIn(other, "Kernel.exe");
    Child sleeper("/bin/sleep", {"60"}, world);
    // A kernel that is a binary rather than a script.
    const std::string binaryKernel = other.home + "bin/Kernel.exe";
    fs::create_directories(other.home + "bin");
    fs::copy_file("/bin/sleep", binaryKernel);
    Child binary(binaryKernel, {"60"}, world);
    const std::string self = tovira::platform::SelfExecutablePath();
    const std::string init = tovira::platform::ProcessExecutable(1).value_or("/sbin/init");

    struct Case {
        std::string label;
        pid_t pid;
        std::string program;
        bool mayEnd;
    };
    const std::vector<Case> cases = {
        {"the number 0: this process group", 0, kernelProgram, false},
        {"the number 1", 1, kernelProgram, false},
        {"the first process, even when it runs the program", 1, init, false},
        {"a negative number: a process group", -5, kernelProgram, false},
        {"this process, even though it runs the program", getpid(), self, false},
        {"a child that is another program", sleeper.Pid(), kernelProgram, false},
        {"another program of the home folder, same interpreter", viewer.Pid(), kernelProgram, false},
        {"the kernel of another home folder", otherKernel.Pid(), kernelProgram, false},
        {"the home folder's kernel, a script", kernel.Pid(), kernelProgram, true},
        {"a binary kernel", binary.Pid(), binaryKernel, true},
        {"a binary kernel is no other folder's kernel", binary.Pid(), kernelProgram, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(IsKernelProcess(c.pid, c.program), c.mayEnd);
    }
    // Replaced while it runs (an update of the recorder): still the kernel's program.
    fs::remove(binaryKernel);
    EXPECT_TRUE(IsKernelProcess(binary.Pid(), binaryKernel));
    EXPECT_TRUE(kernel.Running() && viewer.Running() && otherKernel.Running() && sleeper.Running() &&
                binary.Running());
}

TEST(ProcessStartTime, IsTheTwentySecondFieldWhateverTheNameHolds) {
    // Fields 3 to 21, then the start time and what follows it.
    const std::string middle = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 20 0 1 0 ";
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"42 (sleep)" + middle + "987654 1 2 3\n", 987654},
        // A process names itself: a name with spaces and parentheses must not shift the fields.
        {"42 (a) 1 2 3 ) (b)" + middle + "55\n", 55},
        {"42 (sleep)" + middle, std::nullopt},              // cut off before the start time
        {"42 (sleep)" + middle + "12x 1\n", std::nullopt},  // not a number
        {"42 sleep" + middle + "55\n", std::nullopt},       // no name in parentheses
    };
    for (const auto& [text, ticks] : cases) {
        EXPECT_EQ(tovira::platform::ParseProcessStartTime(text), ticks) << text;
    }
    World world;
    Child sleeper("/bin/sleep", {"60"}, world);
    EXPECT_TRUE(tovira::platform::ProcessStartTime(sleeper.Pid()));
    EXPECT_LE(tovira::platform::ProcessStartTime(getpid()),
              tovira::platform::ProcessStartTime(sleeper.Pid()));
}

TEST(KernelGuard, LetsOnlyTheRecordedKernelBeEndedThoughOthersRunItsFile) {
    World world;
    tovira::test::ScopedEnv env("TOVIREX_REGISTRY", world.registry);
    // The home folder's kernel is a link to a program anyone may run.
    const std::string kernelProgram = world.home + "Kernel.exe";
    fs::remove(kernelProgram);
    fs::create_symlink("/bin/sleep", kernelProgram);
    Child kernel(kernelProgram, {"60"}, world);
    ASSERT_TRUE(tovira::drovan::RecordKernel(kernel.Pid()));
    Child stranger("/bin/sleep", {"60"}, world);
    Child throughTheLink(kernelProgram, {"60"}, world);
    EXPECT_TRUE(IsKernelProcess(stranger.Pid(), kernelProgram));  // the same file: not enough

    const std::string record = "Kernel" + std::to_string(kernel.Pid());
    const std::string identity = RecordValue(record);
    const auto space = identity.find(' ');
    struct Case {
        std::string label;
        pid_t pid;
        std::string recordAs;  // the kernel's record is changed to this first; empty: left
        bool mayEnd;
    };
    const std::vector<Case> cases = {
        {"an unrelated process of the same file", stranger.Pid(), "", false},
        {"one started through the same link, but not on record", throughTheLink.Pid(), "", false},
        {"the recorded kernel", kernel.Pid(), "", true},
        {"a record of another start under the same number", kernel.Pid(),
         identity.substr(0, space) + " 1" + identity.substr(identity.find(' ', space + 1)), false},
        {"a record of another boot", kernel.Pid(), "0" + identity.substr(space), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetRecordValue(record, c.recordAs.empty() ? identity : c.recordAs);
        EXPECT_EQ(MayEndAsKernel(c.pid, kernelProgram), c.mayEnd);
    }
    SetRecordValue(record, identity);

    // The record holds only kernels that still run.
    Child second(kernelProgram, {"60"}, world);
    ASSERT_TRUE(tovira::drovan::RecordKernel(second.Pid()));
    EXPECT_TRUE(MayEndAsKernel(kernel.Pid(), kernelProgram));
    kill(kernel.Pid(), SIGKILL);
    kernel.WaitForEnd();
    Child third(kernelProgram, {"60"}, world);
    ASSERT_TRUE(tovira::drovan::RecordKernel(third.Pid()));
    EXPECT_EQ(RecordValue(record), "");
    EXPECT_TRUE(MayEndAsKernel(second.Pid(), kernelProgram) && MayEndAsKernel(third.Pid(), kernelProgram));
    EXPECT_TRUE(stranger.Running() && throughTheLink.Running());
}

TEST(EndProcessIf, SignalsOnlyWhenTheCheckHolds) {
    World world;
    Child sleeper("/bin/sleep", {"60"}, world);
    EXPECT_FALSE(tovira::platform::EndProcessIf(sleeper.Pid(), [](int) { return false; }));
    EXPECT_TRUE(sleeper.Running());
    int checked = -1;
    EXPECT_TRUE(tovira::platform::EndProcessIf(sleeper.Pid(), [&](int pid) {
        checked = pid;
        return true;
    }));
    EXPECT_EQ(checked, sleeper.Pid());
    const auto status = sleeper.WaitForEnd();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

}  // namespace
}  // namespace drovantest
