// Which program files drovan, which starts them as its own user, treats as safe to start.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/Path.h"

namespace {

namespace fs = std::filesystem;

// Each case gives one program file and its folder an owner and a mode, then compares the path
// reported as changeable with the program, the folder or nothing.
TEST(ProgramTrust, AProgramAnotherUserCouldChangeIsNamedWithWhereTheyCould) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    constexpr uid_t kOtherUser = 4242;
    constexpr gid_t kUnknownGroup = 54321;
    tovira::test::TempDir dir;
    struct Case {
        std::string label;
        fs::perms programMode = fs::perms(0755), folderMode = fs::perms(0755);
        uid_t programOwner = 0, folderOwner = 0;
        gid_t programGroup = 0;
        bool throughLink = false;
        enum { Nowhere, Program, Folder } changeable;
    };
    // Fields left out keep mode 0755 and owner 0, so each case shows just what departs from that.
    // A program owned by another user is expected to pass, while a folder owned by one is not. In
    // a sticky folder (01777) users cannot rename or delete files of others, so the program cannot
    // be swapped there.
    const std::vector<Case> cases = {
        {.label = "only its owner, the service's user", .changeable = Case::Nowhere},
        {.label = "only its owner, another user", .programOwner = kOtherUser, .changeable = Case::Nowhere},
        {.label = "by everyone", .programMode = fs::perms(0757), .changeable = Case::Program},
        {.label = "by a group of unknown members",
         .programMode = fs::perms(0775),
         .programGroup = kUnknownGroup,
         .changeable = Case::Program},
        {.label = "by everyone, reached through a link",
         .programMode = fs::perms(0757),
         .throughLink = true,
         .changeable = Case::Program},
        {.label = "in a folder everyone may write",
         .folderMode = fs::perms(0777),
         .changeable = Case::Folder},
        {.label = "in a sticky folder everyone may write",
         .folderMode = fs::perms(01777),
         .changeable = Case::Nowhere},
        {.label = "in another user's folder", .folderOwner = kOtherUser, .changeable = Case::Folder},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A numbered folder per case keeps the owners and modes of one case out of the next.
        const std::string folder = dir / std::to_string(++n);
        const std::string program = folder + "/program";
        tovira::test::WriteBytes(program, "#!/bin/sh\n");
        ASSERT_EQ(chown(program.c_str(), c.programOwner, c.programGroup), 0);
        fs::permissions(program, c.programMode);
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, 0), 0);
        // Sets the exact mode, which creating the folder with that mode would not, as the umask
        // would take bits away from 0777.
        fs::permissions(folder, c.folderMode);
        std::string named = program;
        if (c.throughLink) {
            named = dir / (std::to_string(n) + "-link");
            fs::create_symlink(program, named);
        }
        const auto where = tovira::platform::ChangeableByOthers(named, 0);
        // For the case with a link the expected path is the program it leads to, not the link that
        // was passed in.
        EXPECT_EQ(where, c.changeable == Case::Program  ? std::optional(program)
                         : c.changeable == Case::Folder ? std::optional(folder)
                                                        : std::nullopt);
    }
    EXPECT_EQ(tovira::platform::ChangeableByOthers(dir / "missing", 0), std::nullopt);  // nothing to start
}

}  // namespace
