// `cmake --install` of this build into a staging folder: the programs, the language files, the
// player's desktop entry and the services' systemd units land where a Linux system looks for them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "TestSupport.h"

namespace tovira::test {
namespace {

namespace fs = std::filesystem;

bool Executable(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

// The value of `key=` in a unit or desktop file, empty when absent.
std::string Entry(const std::string& text, const std::string& key) {
    std::smatch match;
    const std::regex line("(^|\n)" + key + "=([^\n]*)");
    return std::regex_search(text, match, line) ? match[2].str() : std::string();
}

std::string Unquoted(std::string word) {
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
    return word;
}

class InstallTest : public ::testing::Test {
  protected:
    // A folder of the install rules (relative to the prefix, or absolute) inside the staging folder.
    fs::path Staged(const fs::path& folder) const {
        return folder.is_absolute() ? stage.path() / folder.relative_path() : root / folder;
    }

    void SetUp() override {
        const auto installed = RunShell("DESTDIR=" + Quote(stage.str()) + " cmake --install " +
                                            Quote(TOVIRA_BUILD_DIR) + " >" + Quote(stage / "install.log"),
                                        stage / "install.err");
        ASSERT_EQ(installed.status, 0) << ReadBytes(stage / "install.err");
        root = stage.path() / fs::path(TOVIRA_INSTALL_PREFIX).relative_path();
    }

    TempDir stage;
    fs::path root;  // the prefix inside the staging folder
};

TEST_F(InstallTest, PutsEachPartWhereTheSystemLooksForIt) {
    for (const char* program : {"tovira", "kalmor", "drovan", "tovira-archive"}) {
        EXPECT_TRUE(Executable(Staged(TOVIRA_INSTALL_BINDIR) / program)) << program;
    }
    const fs::path language = Staged(TOVIRA_INSTALL_DATADIR) / "tovira/language";
    for (const char* file : {"en-english.lng", "ru-russian.lng"}) {
        EXPECT_EQ(ReadBytes(language / file), ReadBytes(std::string(TOVIRA_SOURCE_DIR "/language/") + file))
            << file;
    }

    const std::string desktop = ReadBytes(Staged(TOVIRA_INSTALL_DATADIR) / "applications/tovira.desktop");
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(desktop.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_EQ(Entry(desktop, "Type"), "Application");
    EXPECT_EQ(Entry(desktop, "Exec"), "tovira");
    EXPECT_FALSE(Entry(desktop, "Name").empty());

    // Nothing of the tests, benchmarks or build is installed.
    for (const auto& entry : fs::recursive_directory_iterator(stage.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with("test_") || name.starts_with("bench_") || name.starts_with("fuzz_") ||
                     entry.path().extension() == ".a")
            << entry.path();
    }
}

TEST_F(InstallTest, ServiceUnitsRunTheInstalledProgramsAndVerify) {
    const bool analyze = RunShell("command -v systemd-analyze").status == 0;
    for (const std::string program : {"kalmor", "drovan"}) {
        SCOPED_TRACE(program);
        const fs::path unit = Staged(TOVIRA_SYSTEMD_UNIT_DIR) / (program + ".service");
        const std::string text = ReadBytes(unit);
        ASSERT_FALSE(text.empty()) << unit;
        // The unit names the program by its final path; inside the staging folder it is there.
        const std::string exec = Unquoted(Entry(text, "ExecStart"));
        EXPECT_EQ(exec, std::string(TOVIRA_INSTALL_FULL_BINDIR) + "/" + program);
        EXPECT_TRUE(Executable(stage.path() / fs::path(exec).relative_path()));
        EXPECT_EQ(Entry(text, "Type"), "notify");
        EXPECT_EQ(Entry(text, "WantedBy"), "multi-user.target");
        if (!analyze) continue;
        // systemd-analyze checks the program exists, so it reads a copy that points into the stage.
        const std::string staged = std::regex_replace(
            text, std::regex("ExecStart=[^\n]*"),
            "ExecStart=\"" + (stage.path() / fs::path(exec).relative_path()).string() + "\"");
        const std::string copy = stage / (program + ".service");
        WriteBytes(copy, staged);
        // Its Documentation= names a manual page of the installation.
        const auto verified = RunShell("MANPATH=" + Quote(Staged(TOVIRA_INSTALL_MANDIR).string()) +
                                       " systemd-analyze verify " + Quote(copy) + " 2>&1");
        EXPECT_EQ(verified.status, 0) << verified.out;
        EXPECT_EQ(verified.out.find(program + ".service:"), std::string::npos) << verified.out;
    }
    if (!analyze) GTEST_SKIP() << "systemd-analyze is not installed: the units were not verified";
}

}  // namespace
}  // namespace tovira::test
