// The archive roots kept between connections: read once while the key stays as it is, read again
// when it is written.

#include <gtest/gtest.h>

#include <filesystem>

#include "KeyRoots.h"
#include "Registry.h"
#include "TestSupport.h"

namespace tovira::kalmor {
namespace {

using Roots = std::vector<std::string>;

TEST(KalmorKeyRoots, ReadAgainOnlyWhenTheKeyChanges) {
    test::TempDir registry;
    test::ScopedEnv env("TOVIREX_REGISTRY", registry.str());
    int reads = 0;
    KeyRoots roots([&] {
        ++reads;
        return archive::ReadArchiveRoots();
    });
    EXPECT_EQ(roots.Roots(), Roots{});  // no key yet
    CRegistry key;
    ASSERT_EQ(key.Open(CRegistry::kSharedKey, true), CRegistry::Status::Ok);
    ASSERT_EQ(key.Set("HomeDir1", "/arc/a"), CRegistry::Status::Ok);
    reads = 0;
    EXPECT_EQ(roots.Roots(), Roots{"/arc/a"});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(roots.Roots(), Roots{"/arc/a"});
    EXPECT_EQ(reads, 1);

    struct Change {
        const char* name;
        const char* value;
        Roots expected;
    };
    // Each write of the same length as the last, in the same second: the new file shows anyway.
    const std::vector<Change> changes = {
        {"HomeDir2", "/arc/b", {"/arc/a", "/arc/b"}},
        {"HomeDir2", "/arc/c", {"/arc/a", "/arc/c"}},
        {"HomeDir1", "/arc/d", {"/arc/d", "/arc/c"}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.value);
        ASSERT_EQ(key.Set(change.name, change.value), CRegistry::Status::Ok);
        reads = 0;
        EXPECT_EQ(roots.Roots(), change.expected);
        EXPECT_EQ(roots.Roots(), change.expected);
        EXPECT_EQ(reads, 1);
    }
    std::filesystem::remove(CRegistry::KeyFile(CRegistry::kSharedKey));
    EXPECT_EQ(roots.Roots(), Roots{});
}

}  // namespace
}  // namespace tovira::kalmor
