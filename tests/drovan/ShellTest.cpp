// Registration and removal of drovan through the service shell, into the test's own unit folder.
// Removing the installed service ends the recorder kernel first.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "DrovanFixture.h"

namespace drovantest {
namespace {

namespace fs = std::filesystem;

// Serves both as the name of one key file and as the value in the other, so the two checks below
// tie the keys to each other.
const std::string kAppId = "{8B2E4D71-C3A9-4F06-9E5B-17D0A6C4F2E8}";

TEST(DrovanShell, RegistersAndRemovesAndRemovalEndsTheKernel) {
    struct Case {
        std::string label;
        bool installed;
        std::string option;
        bool kernelEnded, unit, registered, asService;
    };
    // Whether the kernel is ended follows from `installed` alone: a first installation leaves it
    // running, while any of the options ends it once the service is installed. The options also
    // vary the leading sign and the letter case, "-Service" and "/regserver" among them.
    const std::vector<Case> cases = {
        {"register as a program", false, "/RegServer", false, false, true, false},
        {"install", false, "-Service", false, true, true, true},
        {"install over the installed service", true, "/Service", true, true, true, true},
        {"register as a program over the installed service", true, "/regserver", true, false, true, false},
        {"remove the installed service", true, "/UnregServer", true, false, false, false},
        {"remove when not installed", false, "/UnregServer", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        World world;
        // RunDrovan() does not write the settings itself, unlike the constructor of Drovan.
        world.WriteSettings();
        if (c.installed) {
            ASSERT_EQ(RunDrovan(world, {"/Service"}), 0);
        }
        // Started after the preparing installation, so that the run under test is the one that
        // meets it.
        Child kernel = StartRecordedKernel(world);

        EXPECT_EQ(RunDrovan(world, {c.option}), 0);
        if (c.kernelEnded) {
            const auto status = kernel.WaitForEnd();
            ASSERT_TRUE(status);
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        } else {
            EXPECT_TRUE(kernel.Running());
        }

        const std::string unit = world.units + "/drovan.service";
        ASSERT_EQ(fs::exists(unit), c.unit);
        if (c.unit) {
            const std::string text = tovira::test::ReadBytes(unit);
            const std::string binary = fs::canonical(std::string(std::getenv("TOVIRA_BIN_DIR")) + "/drovan");
            // Each text includes its line end, so a longer value does not pass. With
            // KillMode=process systemd stops the main process alone, which leaves the recorder's
            // programs running.
            for (const std::string& line : std::vector<std::string>{
                     "Type=notify\n", "ExecStart=\"" + binary + "\"\n", "KillMode=process\n"}) {
                EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
            }
        }
        const std::string appIdKey = world.registry + "/HKEY_CLASSES_ROOT/AppID/" + kAppId;
        const std::string programKey = world.registry + "/HKEY_CLASSES_ROOT/AppID/drovan";
        ASSERT_EQ(fs::exists(appIdKey), c.registered);
        ASSERT_EQ(fs::exists(programKey), c.registered);
        if (c.registered) {
            const std::string text = tovira::test::ReadBytes(appIdKey);
            EXPECT_NE(text.find("@=Drovan\n"), std::string::npos) << text;
            // Checked in both directions: a registration as a program must not carry the
            // LocalService line.
            EXPECT_EQ(text.find("LocalService=Drovan\n") != std::string::npos, c.asService) << text;
            // The whole file is compared, so a further value in it would fail.
            EXPECT_EQ(tovira::test::ReadBytes(programKey), "AppID=" + kAppId + "\n");
        }
    }
}

}  // namespace
}  // namespace drovantest
