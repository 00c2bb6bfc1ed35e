// "tovira.pid" and the count of running copies.

#include <gtest/gtest.h>

#include <filesystem>

#include "ChildProcess.h"
#include "SingleInstance.h"
#include "TestSupport.h"

namespace tovira::test {
namespace {

using ui::SingleInstance;

TEST(SingleInstance, PidFileHoldsTheProcessAndWindowIdsLittleEndian) {
    TempDir home;
    const SingleInstance instance(home.str());
    EXPECT_FALSE(instance.PidFileExists());
    EXPECT_FALSE(instance.AnotherCopyRuns());  // without the file nothing is counted
    ASSERT_TRUE(instance.WritePidFile(0x01020304, 0xA0B0C0D0));
    EXPECT_EQ(ReadBytes(home / "tovira.pid"), std::string("\x04\x03\x02\x01\xd0\xc0\xb0\xa0", 8));
    EXPECT_TRUE(instance.PidFileExists());
    // A file left by a crash is overwritten whole.
    ASSERT_TRUE(instance.WritePidFile(7, 0));
    EXPECT_EQ(ReadBytes(home / "tovira.pid"), std::string("\x07\0\0\0\0\0\0\0", 8));
    instance.RemovePidFile();
    EXPECT_FALSE(instance.PidFileExists());
    instance.RemovePidFile();  // gone already: no harm
}

TEST(SingleInstance, CountsProcessesByTheirExecutablesFileName) {
    EXPECT_EQ(SingleInstance::OwnExecutableName(), "test_ui");
    TempDir dir;
    const std::string name = "tovira-count-" + std::to_string(getpid());
    const std::string same = dir / name, other = dir / (name + "x");
    std::filesystem::copy_file("/bin/sleep", same);
    std::filesystem::copy_file("/bin/sleep", other);
    EXPECT_EQ(SingleInstance::CountRunning(name), 0);
    ChildProcess a, b, c;
    ASSERT_TRUE(a.Start(same, {"30"}));
    ASSERT_TRUE(b.Start(same, {"30"}));
    ASSERT_TRUE(c.Start(other, {"30"}));
    EXPECT_EQ(SingleInstance::CountRunning(name), 2);
    EXPECT_EQ(SingleInstance::CountRunning(name + "x"), 1);
    EXPECT_EQ(SingleInstance::CountRunning(name.substr(0, 10)), 0);  // whole names only
    // A replaced executable still counts under its name.
    std::filesystem::remove(same);
    EXPECT_EQ(SingleInstance::CountRunning(name), 2);
    b.Kill();
    EXPECT_EQ(SingleInstance::CountRunning(name), 1);
}

}  // namespace
}  // namespace tovira::test
