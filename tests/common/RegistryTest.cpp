#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "ArchiveRoots.h"
#include "Registry.h"
#include "TestSupport.h"

using tovira::CRegistry;
using Status = CRegistry::Status;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    tovira::test::TempDir dir;
    tovira::test::ScopedEnv env {"TOVIREX_REGISTRY", dir.str()};
    std::string keyFile = CRegistry::KeyFile(CRegistry::kSharedKey);
};

}  // namespace

TEST_F(RegistryTest, KeyIsAFileBelowTheFolder) {
    EXPECT_EQ(keyFile, dir.str() + "/HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex");
    CRegistry key;
    EXPECT_EQ(key.Open(CRegistry::kSharedKey), Status::NotFound);
    tovira::test::WriteBytes(keyFile, "HomeDir=/srv/home/\nhomedir1=/srv/a\r\nbroken line\nEmpty=\nA=b=c\n");
    ASSERT_EQ(key.Open(CRegistry::kSharedKey), Status::Ok);
    std::string value;
    EXPECT_EQ(key.Query("HOMEDIR1", 255, value), Status::Ok);  // names ignore case
    EXPECT_EQ(value, "/srv/a");                                // a CR before LF is not the value's
    EXPECT_EQ(key.Query("Empty", 255, value), Status::Ok);
    EXPECT_EQ(value, "");
    EXPECT_EQ(key.Get("A").value_or("?"), "b=c");  // the first '=' splits
    EXPECT_EQ(key.Query("broken line", 255, value), Status::NotFound);
}

TEST_F(RegistryTest, ValueThatDoesNotFitTheBufferReadsAsMoreData) {
    tovira::test::WriteBytes(keyFile, "Servername=" + std::string(99, 'n') + "\nLong=" + std::string(100, 'n') + "\n");
    CRegistry key;
    ASSERT_EQ(key.Open(CRegistry::kSharedKey), Status::Ok);
    std::string value = "kept";
    EXPECT_EQ(key.Query("Servername", 100, value), Status::Ok);
    EXPECT_EQ(value.size(), 99u);
    value = "kept";
    EXPECT_EQ(key.Query("Long", 100, value), Status::MoreData);  // 100 bytes leave no room for the terminator
    EXPECT_EQ(value, "kept");
}

TEST_F(RegistryTest, UnreadableKeyIsAccessDenied) {
    std::filesystem::create_directories(keyFile);  // present, but no file to read
    CRegistry key;
    EXPECT_EQ(key.Open(CRegistry::kSharedKey), Status::AccessDenied);
    EXPECT_EQ(tovira::archive::ReadArchiveRoots().error, tovira::archive::RootsResult::Error::KeyAccessDenied);
}

TEST_F(RegistryTest, WritesReplaceTheFileAndLoseNothingUnderConcurrency) {
    CRegistry key;
    ASSERT_EQ(key.Open("HKEY_LOCAL_MACHINE\\Software\\Velmaro\\Tovirex", true), Status::Ok);
    EXPECT_EQ(key.Set("Run", "1"), Status::Ok);
    EXPECT_EQ(key.Set("run", "2"), Status::Ok);  // same value, other case
    EXPECT_EQ(tovira::test::ReadBytes(keyFile), "Run=2\n");
    EXPECT_EQ(key.Set("Bad", "two\nlines"), Status::Invalid);
    EXPECT_EQ(key.Set("a=b", "x"), Status::Invalid);

    // Writers on many threads, each its own value: every value survives.
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([t] {
            CRegistry own;
            own.Open(CRegistry::kSharedKey);
            for (int i = 0; i < 20; ++i) own.Set("W" + std::to_string(t), std::to_string(i));
        });
    }
    for (auto& w : writers) w.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(key.Get("W" + std::to_string(t)).value_or("lost"), "19");
    EXPECT_EQ(key.Delete("Run"), Status::Ok);
    EXPECT_EQ(key.Delete("Run"), Status::NotFound);
    EXPECT_FALSE(std::filesystem::exists(keyFile + ".XXXXXX"));
}

TEST_F(RegistryTest, ArchiveRootsSkipMissingAndEmptyValues) {
    struct Case {
        const char* file;
        tovira::archive::RootsResult::Error error;
        std::vector<std::string> roots;
    };
    using E = tovira::archive::RootsResult::Error;
    const Case cases[] = {
        {"HomeDir1=/a\nHomeDir3=/c\nHomeDir254=/z\nHomeDir255=/never\n", E::None, {"/a", "/c", "/z"}},
        {"HomeDir1=\nHomeDir2=/b\n", E::None, {"/b"}},  // HomeDir1 must exist, but may be empty
        {"HomeDir2=/b\n", E::NoHomeDir1, {}},
        {nullptr, E::KeyMissing, {}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(keyFile);
        if (c.file) tovira::test::WriteBytes(keyFile, c.file);
        const auto result = tovira::archive::ReadArchiveRoots();
        EXPECT_EQ(result.error, c.error) << (c.file ? c.file : "(no key)");
        EXPECT_EQ(result.roots, c.roots) << (c.file ? c.file : "(no key)");
    }
    // A root of 255 bytes does not fit the recorder's buffer and is not a root.
    tovira::test::WriteBytes(keyFile, "HomeDir1=/a\nHomeDir2=/" + std::string(254, 'x') + "\n");
    EXPECT_EQ(tovira::archive::ReadArchiveRoots().roots, std::vector<std::string> {"/a"});
}
