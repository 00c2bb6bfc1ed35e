/*
 * Exercises CRegistry, which keeps each key as a text file of name=value lines, and
 * ReadArchiveRoots, which reads the archive folders from it. The fixture points the registry at a
 * temporary folder, so tests can write or inspect the key file directly and compare it with what
 * the class reports. The later tests cover what programs sharing a key depend on: concurrent
 * writes, the owner and mode of the key and its lock file, and bounded waiting for a held lock.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "ArchiveRoots.h"
#include "Registry.h"
#include "TestSupport.h"

using tovira::CRegistry;
using Status = CRegistry::Status;

namespace {

// The order of the members matters: the variable needs the folder's path, and KeyFile gives a path
// below that folder only once the variable is set.
class RegistryTest : public ::testing::Test {
  protected:
    tovira::test::TempDir dir;
    tovira::test::ScopedEnv env{"TOVIREX_REGISTRY", dir.str()};
    std::string keyFile = CRegistry::KeyFile(CRegistry::kSharedKey);
};

}  // namespace

TEST_F(RegistryTest, KeyIsAFileBelowTheFolder) {
    EXPECT_EQ(keyFile, dir.str() + "/HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex");
    CRegistry key;
    EXPECT_EQ(key.Open(CRegistry::kSharedKey), Status::NotFound);
    // The lines cover mixed case, a CR LF ending, a line without '=', an empty value and a value
    // that itself contains '='.
    tovira::test::WriteBytes(keyFile, "HomeDir=/srv/home/\nhomedir1=/srv/a\r\nbroken line\nEmpty=\nA=b=c\n");
    ASSERT_EQ(key.Open(CRegistry::kSharedKey), Status::Ok);
    std::string value;
    EXPECT_EQ(key.Query("HOMEDIR1", 255, value), Status::Ok);  // names ignore case
    EXPECT_EQ(value, "/srv/a");                                // a CR before LF is not the value's
    EXPECT_EQ(key.Query("Empty", 255, value), Status::Ok);
    EXPECT_EQ(value, "");
    EXPECT_EQ(key.Get("A").value_or("?"), "b=c");  // the first '=' splits
    // A line without '=' defines no value, unlike "Empty=", which is found and empty.
    EXPECT_EQ(key.Query("broken line", 255, value), Status::NotFound);
}

TEST_F(RegistryTest, ValueThatDoesNotFitTheBufferReadsAsMoreData) {
    tovira::test::WriteBytes(keyFile,
                             "Servername=" + std::string(99, 'n') + "\nLong=" + std::string(100, 'n') + "\n");
    CRegistry key;
    ASSERT_EQ(key.Open(CRegistry::kSharedKey), Status::Ok);
    std::string value = "kept";
    // 99 characters and the terminator fill the 100 bytes exactly.
    EXPECT_EQ(key.Query("Servername", 100, value), Status::Ok);
    EXPECT_EQ(value.size(), 99u);
    // Set again so that the last check can show that a failed Query leaves the caller's string
    // alone.
    value = "kept";
    EXPECT_EQ(key.Query("Long", 100, value), Status::MoreData);  // 100 bytes leave no room for the terminator
    EXPECT_EQ(value, "kept");
}

TEST_F(RegistryTest, UnreadableKeyIsAccessDenied) {
    // A folder in the file's place fails to read even for root, whom permission bits would not
    // stop.
    std::filesystem::create_directories(keyFile);  // present, but no file to read
    CRegistry key;
    EXPECT_EQ(key.Open(CRegistry::kSharedKey), Status::AccessDenied);
    EXPECT_EQ(tovira::archive::ReadArchiveRoots().error,
              tovira::archive::RootsResult::Error::KeyAccessDenied);
}

TEST_F(RegistryTest, WritesReplaceTheFileAndLoseNothingUnderConcurrency) {
    CRegistry key;
    // The flag creates the missing key. The path is spelled out here, and the later checks of
    // keyFile show that it leads to the same file as kSharedKey.
    ASSERT_EQ(key.Open("HKEY_LOCAL_MACHINE\\Software\\Velmaro\\Tovirex", true), Status::Ok);
    EXPECT_EQ(key.Set("Run", "1"), Status::Ok);
    EXPECT_EQ(key.Set("run", "2"), Status::Ok);  // same value, other case
    // One line remains, with the new value under the name's first spelling.
    EXPECT_EQ(tovira::test::ReadBytes(keyFile), "Run=2\n");
    // A line feed in a value would start a new line of the file, and an '=' in a name would move
    // the split, so both are refused.
    EXPECT_EQ(key.Set("Bad", "two\nlines"), Status::Invalid);
    EXPECT_EQ(key.Set("a=b", "x"), Status::Invalid);

    // Writers on many threads, each its own value: every value survives.
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        // Each thread has its own CRegistry, as separate programs would. A Set rewrites the file
        // that holds all values, so two overlapping rewrites could put back an old copy of another
        // thread's value.
        writers.emplace_back([t] {
            CRegistry own;
            own.Open(CRegistry::kSharedKey);
            for (int i = 0; i < 20; ++i) own.Set("W" + std::to_string(t), std::to_string(i));
        });
    }
    for (auto& w : writers) w.join();
    // The loop's last write is 19; an older number or "lost" means that a rewrite was undone.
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
    // Gaps in the numbering are skipped and 254 is the last number read. Without HomeDir1 the
    // result is an error with no roots, even though HomeDir2 is there.
    const Case cases[] = {
        {"HomeDir1=/a\nHomeDir3=/c\nHomeDir254=/z\nHomeDir255=/never\n", E::None, {"/a", "/c", "/z"}},
        {"HomeDir1=\nHomeDir2=/b\n", E::None, {"/b"}},  // HomeDir1 must exist, but may be empty
        {"HomeDir2=/b\n", E::NoHomeDir1, {}},
        {nullptr, E::KeyMissing, {}},
    };
    for (const Case& c : cases) {
        // Removed in every round, so that the case without a file finds no key left by the one
        // before; removing a file that is absent is no error.
        std::filesystem::remove(keyFile);
        if (c.file) tovira::test::WriteBytes(keyFile, c.file);
        const auto result = tovira::archive::ReadArchiveRoots();
        EXPECT_EQ(result.error, c.error) << (c.file ? c.file : "(no key)");
        EXPECT_EQ(result.roots, c.roots) << (c.file ? c.file : "(no key)");
    }
    // A root of 255 bytes does not fit the recorder's buffer and is not a root.
    tovira::test::WriteBytes(keyFile, "HomeDir1=/a\nHomeDir2=/" + std::string(254, 'x') + "\n");
    EXPECT_EQ(tovira::archive::ReadArchiveRoots().roots, std::vector<std::string>{"/a"});
}

namespace {

struct Access {
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool operator==(const Access&) const = default;
};

Access AccessOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

// Lets a failed comparison print the mode in octal, as in "660 4242:4343" for mode 0660.
std::ostream& operator<<(std::ostream& out, const Access& a) {
    return out << std::oct << a.mode << std::dec << " " << a.owner << ":" << a.group;
}

// Holds the lock file of a key as another program would, with an open file of its own.
class HeldLock {
  public:
    // A flock lock belongs to the open file, not to the process, so this separate open conflicts
    // with the registry's own even within one test program. LOCK_NB makes a lock that is already
    // taken fail the check instead of hanging the test.
    HeldLock(const std::string& lockFile, int kind) : fd_(open(lockFile.c_str(), O_RDWR | O_CREAT, 0600)) {
        EXPECT_EQ(flock(fd_, kind | LOCK_NB), 0);
    }
    // Closing the only descriptor releases the lock.
    ~HeldLock() { close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
    int fd_;
};

// Runs `call` on a thread and gives its result, or nullopt when it did not return in time (then
// `release` is called so the thread can end).
template <typename Call>
std::optional<Status> WithinSeconds(int seconds, Call call, const std::function<void()>& release) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) return result.get();
    // The release must come before the wait: a call stuck on the lock cannot return until the lock
    // is gone, and the thread uses the caller's variables, so it has to end before this function
    // returns.
    release();
    result.wait();
    return std::nullopt;
}

}  // namespace

TEST_F(RegistryTest, ARewriteKeepsTheAccessOfTheKeyFileAndANewKeyIsPrivate) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    // Kept whatever it was, including an owner and group that are not the writer's.
    for (const Access before : {Access{0600, 0, 0}, Access{0660, 4242, 4343}, Access{0644, 4242, 0}}) {
        SCOPED_TRACE(testing::PrintToString(before));
        tovira::test::WriteBytes(keyFile, "Installer=secret\n");
        ASSERT_EQ(chown(keyFile.c_str(), before.owner, before.group), 0);
        ASSERT_EQ(chmod(keyFile.c_str(), before.mode), 0);
        // Without the old lock file, Set has to make a new one, so its access must come from this
        // round's key and not from the last.
        std::filesystem::remove(keyFile + ".lock");
        CRegistry key;
        ASSERT_EQ(key.Open(CRegistry::kSharedKey), Status::Ok);
        ASSERT_EQ(key.Set("Run", "0"), Status::Ok);
        EXPECT_EQ(AccessOf(keyFile), before);
        // Only those who may read the key may hold its lock.
        EXPECT_EQ(AccessOf(keyFile + ".lock"), before);
        EXPECT_EQ(tovira::test::ReadBytes(keyFile), "Installer=secret\nRun=0\n");
    }

    // A lock file left readable by everyone is brought to the key's access.
    tovira::test::WriteBytes(keyFile + ".lock", "");
    ASSERT_EQ(chmod((keyFile + ".lock").c_str(), 0644), 0);
    CRegistry key;
    ASSERT_EQ(key.Open(CRegistry::kSharedKey), Status::Ok);
    // From here the lock file is more open than the key. The read that follows is enough to
    // correct it; no write is needed.
    ASSERT_EQ(chmod(keyFile.c_str(), 0600), 0);
    EXPECT_TRUE(key.Get("Installer"));
    EXPECT_EQ(AccessOf(keyFile + ".lock").mode, 0600u);

    struct NewKey {
        const char* group;
        Access access;
    };
    // A group given by number or by name gets read access through mode 0640. An empty or unknown
    // one leaves the new key at 0600, for its owner alone.
    for (const NewKey& c : {NewKey{"", {0600, 0, 0}}, NewKey{"4343", {0640, 0, 4343}},
                            NewKey{"root", {0640, 0, 0}}, NewKey{"no-such-group-here", {0600, 0, 0}}}) {
        SCOPED_TRACE(std::string("group ") + c.group);
        tovira::test::ScopedEnv group("TOVIREX_REGISTRY_GROUP", c.group);
        const std::string path = "HKEY_LOCAL_MACHINE\\Software\\Velmaro\\Fresh";
        // Every round must create the key anew, as a rewrite would keep the access of the round
        // before. In the first round there is nothing to delete, and that too must report Ok.
        ASSERT_EQ(CRegistry::DeleteKey(path), Status::Ok);
        std::filesystem::remove(CRegistry::KeyFile(path) + ".lock");
        CRegistry fresh;
        ASSERT_EQ(fresh.Open(path, true), Status::Ok);
        ASSERT_EQ(fresh.Set("Installer1", "secret"), Status::Ok);
        EXPECT_EQ(AccessOf(CRegistry::KeyFile(path)), c.access);
        EXPECT_EQ(AccessOf(CRegistry::KeyFile(path) + ".lock"), c.access);
    }
}

TEST_F(RegistryTest, AHeldLockDelaysNoOneLong) {
    tovira::test::WriteBytes(keyFile, "KernelState=Start\n");
    CRegistry key;
    ASSERT_EQ(key.Open(CRegistry::kSharedKey), Status::Ok);
    for (const int kind : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(kind == LOCK_EX ? "held exclusively" : "held shared");
        // Held through a pointer so that `release` can drop the lock early when a call hangs; the
        // reset further down then does nothing.
        auto held = std::make_unique<HeldLock>(keyFile + ".lock", kind);
        const auto release = [&] { held.reset(); };
        // A reader reads the whole file in place.
        std::string value;
        // A call that hangs gives nullopt, which equals no status, so the check fails instead of
        // blocking the run.
        EXPECT_EQ(WithinSeconds(
                      5, [&] { return key.Query("KernelState", 100, value); }, release),
                  Status::Ok);
        EXPECT_EQ(value, "Start");
        if (kind == LOCK_EX) {
            // A writer gives up, having written nothing.
            EXPECT_EQ(WithinSeconds(
                          5, [&] { return key.Set("KernelState", "Run"); }, release),
                      Status::Busy);
            EXPECT_EQ(tovira::test::ReadBytes(keyFile), "KernelState=Start\n");
        }
        held.reset();
        // With the lock gone the same write succeeds. The second one restores "Start", which the
        // next round expects to read.
        EXPECT_EQ(key.Set("KernelState", "Run"), Status::Ok);
        EXPECT_EQ(key.Set("KernelState", "Start"), Status::Ok);
    }
}
