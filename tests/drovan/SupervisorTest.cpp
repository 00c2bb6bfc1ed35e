// The supervisor loop as the real drovan runs it: the kernel restart at start-up, the request
// words and their acknowledgements, requests whose acknowledgement cannot be written, and what
// drovan will neither end nor start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "DrovanFixture.h"
#include "Registry.h"
#include "Supervisor.h"
#include "platform/FileLock.h"

namespace drovantest {
namespace {

namespace fs = std::filesystem;

// The PID as the recorder kernel writes it.
void WritePidFile(const World& world, pid_t pid) {
    std::string bytes(4, '\0');
    // Lowest byte first, whatever the byte order of the machine: 12345 is 0x3039 and becomes 39 30
    // 00 00. The cast to unsigned keeps the shift free of sign bits.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(static_cast<std::uint32_t>(pid) >> (8 * i));
    tovira::test::WriteBytes(world.home + "kernel.pid", bytes);
}

// Leaves out PID and time, which differ from run to run, so the text can be compared as well as
// printed on failure.
std::string Describe(const std::vector<Start>& starts) {
    std::string text;
    for (const Start& s : starts) {
        text += s.program + " [" + s.args + "] DISPLAY=" + s.display + " Run=" + s.run +
                " KernelState=" + s.kernelState + "\n";
    }
    return text;
}

// From each of four situations exactly one new kernel has to come up. Only a recorded kernel left
// from before may be ended for it.
TEST(Supervisor, StartUpEndsTheLeftOverKernelAndStartsAnother) {
    enum class Before { LeftOverKernel, PidFileNamesAnotherProgram, NoPidFile, NoHomeDir };
    const std::vector<std::pair<Before, std::string>> cases = {
        {Before::LeftOverKernel, "a kernel left over"},
        {Before::PidFileNamesAnotherProgram, "kernel.pid names another program"},
        {Before::NoPidFile, "no kernel.pid"},
        {Before::NoHomeDir, "no HomeDir: the current folder"},
    };
    for (const auto& [before, label] : cases) {
        SCOPED_TRACE(label);
        World world;
        // Declared after the world, so it is killed and collected while the world's folders still
        // exist. It stays empty in the two cases without an earlier process.
        std::optional<Child> earlier;
        if (before == Before::LeftOverKernel) earlier.emplace(StartRecordedKernel(world));
        if (before == Before::PidFileNamesAnotherProgram) {
            earlier.emplace(StartStandIn(world, "observer.exe", /*linger=*/true));
            // The script writes "kernel.pid" only under the name Kernel.exe, so for the viewer the
            // file has to be written by hand.
            WritePidFile(world, earlier->Pid());
        }
        // Without HomeDir the programs are those of the current folder.
        if (before == Before::NoHomeDir) world.values.erase("HomeDir");
        Drovan drovan(world, before == Before::NoHomeDir ? world.home : std::string());
        ASSERT_TRUE(drovan.Started()) << drovan.Output();

        // An earlier kernel already has its line in the log and is told apart by PID.
        const auto started = [&] {
            auto kernels = world.StartsOf("Kernel.exe");
            std::erase_if(kernels, [&](const Start& s) { return earlier && s.pid == earlier->Pid(); });
            return kernels;
        };
        ASSERT_TRUE(WaitUntil([&] { return started().size() == 1; })) << Describe(world.Starts());
        const Start kernel = started().front();
        EXPECT_EQ(kernel.args, "c:\\");
        EXPECT_EQ(kernel.display, ":55");  // drovan's own environment, not the desktop's

        if (before == Before::LeftOverKernel) {
            const auto status = earlier->WaitForEnd();
            ASSERT_TRUE(status);
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        }
        // Stopping drovan leaves the recorder running.
        EXPECT_EQ(drovan.Stop(), 0);
        // This kernel is drovan's child and not a Child object, so its state is read from /proc.
        // Had it ended, it would count as such even while still uncollected.
        EXPECT_FALSE(Ended(kernel.pid));
        if (before == Before::PidFileNamesAnotherProgram) {
            EXPECT_TRUE(earlier->Running());
        }
    }
}

// Each case makes one request of a running drovan and checks the acknowledgement, the programs
// started with what they saw, and which processes are left.
TEST(Supervisor, ActsOnEachRequestAndAcknowledgesIt) {
    struct Expected {
        std::string program, args, display, run, kernelState;  // as the started program saw them
    };
    enum class Setup { None, NoPidFile, ViewerMarker, NoDisplaySetting };
    // The viewer saw Run=observer, so its "0" was written after the start; adm.exe already saw
    // "_adm". The displays show their source in the same way: ":7" is the key's setting, ":0" the
    // default without one, and ":55" drovan's own environment.
    struct Case {
        std::string label, value, word, ack;
        Setup setup;
        bool kernelEnded;
        std::vector<Expected> starts;  // after the start-up kernel
    };
    // The words each program saw tell whether the acknowledgement came before or after the start.
    // clang-format off
    const std::vector<Case> cases = {
        {"viewer, acknowledged after its wait", "Run", "observer", "0", Setup::None, false,
         {{"observer.exe", "c:\\", ":7", "observer", "(none)"}}},
        {"administration, acknowledged first", "Run", "adm", "_adm", Setup::None, false,
         {{"adm.exe", "c:\\", ":7", "_adm", "(none)"}}},
        {"administration on the default display", "Run", "adm", "_adm", Setup::NoDisplaySetting, false,
         {{"adm.exe", "c:\\", ":0", "_adm", "(none)"}}},
        {"kernel stop", "KernelState", "Stop", "__", Setup::None, true, {}},
        {"kernel stop without kernel.pid", "KernelState", "Stop", "__", Setup::NoPidFile, false, {}},
        {"kernel start", "KernelState", "Start", "Run", Setup::None, false,
         {{"Kernel.exe", "c:\\", ":55", "(none)", "Run"}}},
        {"kernel start with started.obs: the viewer follows with no argument", "KernelState", "Start", "Run",
         Setup::ViewerMarker, false,
         {{"Kernel.exe", "c:\\", ":55", "(none)", "Run"}, {"observer.exe", "", ":55", "(none)", "Run"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        World world;
        if (c.setup == Setup::NoDisplaySetting) world.values.erase("Display");
        Drovan drovan(world);
        ASSERT_TRUE(drovan.Started()) << drovan.Output();
        // The start-up kernel takes entry 0, so the starts a request causes begin at entry 1. Its
        // "kernel.pid" is also complete by now, and removing it below cannot be undone by a late
        // write.
        ASSERT_TRUE(WaitUntil([&] { return world.Starts().size() == 1; })) << Describe(world.Starts());
        const pid_t kernel = world.Starts().front().pid;
        if (c.setup == Setup::NoPidFile) fs::remove(world.home + "kernel.pid");
        if (c.setup == Setup::ViewerMarker) tovira::test::WriteBytes(world.home + "started.obs", "");

        world.Set(c.value, c.word);
        EXPECT_TRUE(WaitUntil([&] { return world.Value(c.value) == c.ack; }))
            << world.Value(c.value).value_or("");
        // Waits apart from the acknowledgement, since either may come first. The count must match
        // exactly: a surplus start makes the wait fail.
        ASSERT_TRUE(WaitUntil([&] { return world.Starts().size() == 1 + c.starts.size(); }))
            << Describe(world.Starts());
        const std::vector<Start> starts = world.Starts();
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            const Start& s = starts[i + 1];
            const Expected& e = c.starts[i];
            EXPECT_EQ(s.program + " [" + s.args + "] " + s.display + " " + s.run + " " + s.kernelState,
                      e.program + " [" + e.args + "] " + e.display + " " + e.run + " " + e.kernelState);
        }
        if (c.setup == Setup::ViewerMarker) {  // about a second later
            EXPECT_GE(starts[2].time - starts[1].time, 0.9);
        }

        // An ended kernel, and every program that ended by itself, is collected.
        if (c.kernelEnded) {
            // Gone() is stricter than Ended(): the entry must have left /proc, so drovan has to
            // have collected it. That can be told only while drovan runs, because afterwards its
            // children pass to this process.
            EXPECT_TRUE(WaitUntil([&] { return Gone(kernel); }));
        }
        for (std::size_t i = 1; i < starts.size(); ++i) {
            // Kernels are left out because they wait on the FIFO and are meant to be running.
            if (starts[i].program != "Kernel.exe") {
                EXPECT_TRUE(WaitUntil([&] { return Gone(starts[i].pid); }));
            }
        }
        EXPECT_EQ(drovan.Stop(), 0);
        if (!c.kernelEnded) {
            EXPECT_FALSE(Ended(kernel));
        }
    }
}

TEST(Supervisor, HandlesTheRunRequestFirstWhenBothWait) {
    World world;
    // Both requests go into the settings before the start, so the first poll finds them together.
    // Two calls of Set() could have a poll between them.
    world.values["Run"] = "observer";
    world.values["KernelState"] = "Start";
    Drovan drovan(world);
    ASSERT_TRUE(drovan.Started()) << drovan.Output();
    // The three are the start-up kernel, the viewer and the kernel of the request.
    ASSERT_TRUE(WaitUntil([&] { return world.Starts().size() == 3; })) << Describe(world.Starts());
    // The words each program saw give the order: the viewer saw the kernel request still waiting,
    // the kernel of that request saw the viewer's acknowledgement. (The start-up kernel and the
    // viewer start so closely that the order of their log lines is left open.)
    std::vector<Start> starts = world.Starts();
    // Sorts in descending order of the text, which no longer depends on the log: "observer.exe"
    // comes before "Kernel.exe" as 'o' is greater than 'K', and Run=observer before Run=0 as 'o'
    // is greater than '0'.
    std::sort(starts.begin(), starts.end(),
              [](const Start& a, const Start& b) { return Describe({a}) > Describe({b}); });
    EXPECT_EQ(Describe(starts),
              "observer.exe [c:\\] DISPLAY=:7 Run=observer KernelState=Start\n"
              "Kernel.exe [c:\\] DISPLAY=:55 Run=observer KernelState=Start\n"
              "Kernel.exe [c:\\] DISPLAY=:55 Run=0 KernelState=Run\n");
    EXPECT_EQ(drovan.Stop(), 0);
}

TEST(Supervisor, IgnoresAWordInAnotherLetterCase) {
    struct Case {
        std::string value, word;
        // A request in the other value, made twice: the word was read and passed over in the
        // poll that acknowledged the first.
        std::string probeValue, probeWord, probeAck, probeProgram;
    };
    const std::vector<Case> cases = {
        {"KernelState", "start", "Run", "adm", "_adm", "adm.exe"},
        {"KernelState", "STOP", "Run", "adm", "_adm", "adm.exe"},
        {"Run", "Observer", "KernelState", "Start", "Run", "Kernel.exe"},
        {"Run", "ADM", "KernelState", "Start", "Run", "Kernel.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + "=" + c.word);
        World world;
        // The misspelt word is there from the first poll on, before either probe is made.
        world.values[c.value] = c.word;
        Drovan drovan(world);
        ASSERT_TRUE(drovan.Started()) << drovan.Output();
        ASSERT_TRUE(WaitUntil([&] { return world.Starts().size() == 1; }));
        const pid_t kernel = world.Starts().front().pid;
        for (int probe = 1; probe <= 2; ++probe) {
            // Overwrites the acknowledgement of the first round, so the second wait cannot be met
            // by the old word.
            world.Set(c.probeValue, c.probeWord);
            ASSERT_TRUE(WaitUntil([&] { return world.Value(c.probeValue) == c.probeAck; }));
        }
        // The start-up kernel and one program per probe; a start caused by the ignored word would
        // make it four.
        ASSERT_TRUE(WaitUntil([&] { return world.Starts().size() == 3; })) << Describe(world.Starts());
        // A word that is passed over is neither acknowledged nor cleared.
        EXPECT_EQ(world.Value(c.value), c.word);
        EXPECT_EQ(world.Starts()[1].program, c.probeProgram);
        EXPECT_EQ(world.Starts()[2].program, c.probeProgram);
        EXPECT_FALSE(Ended(kernel));
        EXPECT_EQ(drovan.Stop(), 0);
        // Counted again once drovan has ended, so that a start that came late shows up.
        EXPECT_EQ(world.Starts().size(), 3u) << Describe(world.Starts());
    }
}

TEST(Supervisor, ActsAgainAtEachPollWhileTheAcknowledgementCannotBeWritten) {
    World world;
    Drovan drovan(world);
    ASSERT_TRUE(drovan.Started()) << drovan.Output();
    ASSERT_TRUE(WaitUntil([&] { return world.Starts().size() == 1; }));

    // A registry write first locks the file beside the key; one that cannot be made fails the
    // write, while reads go on.
    const std::string lock = world.KeyFile() + ".lock";
    fs::remove(lock);
    // Opening the lock file follows the link into a folder that does not exist and fails. This
    // holds for root as well, whom a file mode would not stop.
    fs::create_symlink(world.temp / "no-such-folder/lock", lock);
    {
        tovira::test::ScopedEnv env("TOVIREX_REGISTRY", world.registry);
        tovira::CRegistry key;
        ASSERT_EQ(key.Open(tovira::CRegistry::kSharedKey), tovira::CRegistry::Status::Ok);
        // Checks the premise of the test: if this write succeeded, the repeated starts below could
        // not be expected.
        ASSERT_NE(key.Set("Probe", "1"), tovira::CRegistry::Status::Ok) << "writes no longer fail this way";
    }
    // Set() would fail on the lock too, so the key's file is replaced directly. The replacement is
    // atomic and carries all the settings, so a poll at that moment reads either the old file or
    // the new one in full.
    ASSERT_TRUE(tovira::platform::ReplaceFileAtomically(
        world.KeyFile(), "HomeDir=" + world.home + "\nDisplay=:7\nKernelState=Start\n"));

    // The kernel is started again at every poll while the request stands.
    EXPECT_TRUE(WaitUntil([&] { return world.StartsOf("Kernel.exe").size() >= 4; }))
        << Describe(world.Starts());
    // The four kernels are the one from start-up and at least three repeats, and the request still
    // stands because no acknowledgement could be stored.
    EXPECT_EQ(world.Value("KernelState"), "Start");

    // With the link gone the lock file can be made again, so the acknowledgement that kept failing
    // goes through.
    fs::remove(lock);
    ASSERT_TRUE(WaitUntil([&] { return world.Value("KernelState") == "Run"; }));
    // Once acknowledged, it is done: later polls start no kernel.
    std::size_t kernels = 0;
    for (int probe = 1; probe <= 2; ++probe) {
        world.Set("Run", "adm");
        ASSERT_TRUE(WaitUntil([&] { return world.Value("Run") == "_adm"; }));
        // Counted after the first probe, so that a kernel started just before the acknowledgement
        // has had time to log. The second probe then shows that polls went on without another one.
        if (probe == 1) kernels = world.StartsOf("Kernel.exe").size();
    }
    EXPECT_EQ(world.StartsOf("Kernel.exe").size(), kernels) << Describe(world.Starts());
    EXPECT_EQ(drovan.Stop(), 0);
}

}  // namespace
}  // namespace drovantest

namespace drovantest {
namespace {

// Moves on by one character after a match, so overlapping ones count: "aa" is found twice in
// "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Puts two processes of one file side by side and names each in turn in "kernel.pid": a stop
// request must spare the stranger and end drovan's own kernel.
TEST(Supervisor, EndsOnlyTheKernelItStartedThoughAnotherRunsTheSameFile) {
    World world;
    // The home folder's kernel is a link to the stand-in kept elsewhere, which others run too.
    const std::string target = world.temp / "recorder/kernel";
    fs::create_directories(world.temp / "recorder");
    // The copy takes the permissions along, so the target stays executable.
    fs::copy_file(world.home + "Kernel.exe", target);
    fs::remove(world.home + "Kernel.exe");
    fs::create_symlink(target, world.home + "Kernel.exe");
    Drovan drovan(world);
    ASSERT_TRUE(drovan.Started()) << drovan.Output();
    ASSERT_TRUE(WaitUntil([&] { return world.StartsOf("Kernel.exe").size() == 1; }))
        << Describe(world.Starts());
    const pid_t kernel = world.StartsOf("Kernel.exe").front().pid;

    // Started by the target's path, the script sees the name "kernel". It therefore logs under
    // that name, does not write "kernel.pid", and needs the variable to keep waiting.
    Child stranger(target, {"c:\\"}, world, {"STAND_IN_LINGERS=1"});
    ASSERT_TRUE(WaitUntil([&] { return world.StartsOf("kernel").size() == 1; })) << Describe(world.Starts());
    WritePidFile(world, stranger.Pid());
    world.Set("KernelState", "Stop");
    // The request is acknowledged even when no process was ended for it, so the word alone says
    // nothing about the stranger.
    ASSERT_TRUE(WaitUntil([&] { return world.Value("KernelState") == "__"; }));
    // A kill might still follow the acknowledgement, so a few more polls pass before the stranger
    // is checked.
    std::this_thread::sleep_for(3 * tovira::drovan::Timing::kPoll);
    EXPECT_TRUE(stranger.Running());

    // The same request with the right number shows that stopping works here, and that the process,
    // not the shared file, made the difference before.
    WritePidFile(world, kernel);
    world.Set("KernelState", "Stop");
    ASSERT_TRUE(WaitUntil([&] { return world.Value("KernelState") == "__"; }));
    EXPECT_TRUE(WaitUntil([&] { return Gone(kernel); }));
    EXPECT_TRUE(stranger.Running());
    EXPECT_EQ(drovan.Stop(), 0);
}

TEST(Supervisor, StartsNoProgramThatAnotherUserCanChange) {
    World world;
    // Adds the one bit and keeps the rest, so the mode goes from 0700 to 0702.
    fs::permissions(world.home + "Kernel.exe", fs::perms::others_write, fs::perm_options::add);
    Drovan drovan(world);
    ASSERT_TRUE(drovan.Started()) << drovan.Output();
    // Ends at the colon, so the reason that follows is left open.
    const std::string refusal = world.home + "Kernel.exe not started: ";
    ASSERT_TRUE(drovan.WaitForOutput(refusal)) << drovan.Output();
    // Polls go on: another program starts, and the refusal was one line.
    world.Set("Run", "adm");
    ASSERT_TRUE(WaitUntil([&] { return world.Value("Run") == "_adm"; }));
    // The log holds the administration program alone, so the kernel did not start at start-up or
    // at a later poll.
    ASSERT_TRUE(WaitUntil([&] { return world.Starts().size() == 1; })) << Describe(world.Starts());
    EXPECT_EQ(world.Starts().front().program, "adm.exe");
    EXPECT_EQ(drovan.Stop(), 0);
    // This text does not come; looking for it reads what drovan had written up to its end, and the
    // result is of no interest. Without it the counts below would miss unread lines.
    drovan.WaitForOutput("(all of it)", 0ms);
    EXPECT_EQ(Count(drovan.Output(), refusal), 1u) << drovan.Output();
    EXPECT_EQ(Count(drovan.Output(), "\n"), 2u) << drovan.Output();  // "Service started" and the refusal
}

// Differs from a write that cannot be made at all, where the request is repeated at each poll:
// while another program merely holds the lock, drovan acts once and writes the acknowledgement
// when it can.
TEST(Supervisor, ALockHeldByAnotherProgramNeitherStallsNorRepeatsARequest) {
    World world;
    Drovan drovan(world);
    ASSERT_TRUE(drovan.Started()) << drovan.Output();
    ASSERT_TRUE(WaitUntil([&] { return world.Starts().size() == 1; }));

    // Made before the lock is taken, because Set() writes through the same lock file.
    world.Set("KernelState", "Start");
    // Opened without O_CREAT: the file is expected to be there from earlier writes. The lock
    // belongs to this open descriptor and ends when it is closed.
    const int lock = open((world.KeyFile() + ".lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // Acted on once, though the acknowledgement cannot be written at poll after poll.
    const bool acted = WaitUntil([&] { return world.StartsOf("Kernel.exe").size() == 2; });
    // Six polls give a repeated start ample chance to show. The findings are stored and judged
    // after the lock is released, so they describe the time it was held.
    std::this_thread::sleep_for(6 * tovira::drovan::Timing::kPoll);
    const std::size_t kernels = world.StartsOf("Kernel.exe").size();
    const std::string stillDue = world.Value("KernelState").value_or("");
    close(lock);
    EXPECT_TRUE(acted) << Describe(world.Starts());
    EXPECT_EQ(kernels, 2u) << Describe(world.Starts());
    EXPECT_EQ(stillDue, "Start");
    EXPECT_TRUE(WaitUntil([&] { return world.Value("KernelState") == "Run"; }));
    // The late acknowledgement must not bring a second start with it, so the count is taken again
    // some polls later.
    std::this_thread::sleep_for(3 * tovira::drovan::Timing::kPoll);
    EXPECT_EQ(world.StartsOf("Kernel.exe").size(), 2u) << Describe(world.Starts());
    EXPECT_EQ(drovan.Stop(), 0);
    drovan.WaitForOutput("(all of it)", 0ms);
    // One message for the whole time the lock was held, though many polls met it.
    EXPECT_EQ(Count(drovan.Output(), "is locked by another program"), 1u) << drovan.Output();
}

}  // namespace
}  // namespace drovantest
