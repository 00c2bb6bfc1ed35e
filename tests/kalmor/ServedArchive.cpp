/*
 * Builds the archive on disk, then starts the server on it and logs in. SetUp starts no process,
 * so a test can still change world.values before it calls Start. Start authorizes with the user
 * that SetUp recorded, so it must come second.
 */
#include "ServedArchive.h"

#include <filesystem>

#include "DemoArchive.h"

namespace kalmortest {

void ServedArchive::SetUp() {
    namespace fs = std::filesystem;
    day = world.root + "/15-01-2026";
    const std::vector<tovira::demo::StoredFrame> frames = {{0, Pattern(300, 1)}, {40, Pattern(500, 2)}};
    ASSERT_TRUE(tovira::demo::WriteSlot(day, 0, 0, frames));
    // Slots 0 and 719 are the two ends of the 720 that a slots reply covers.
    ASSERT_TRUE(tovira::demo::WriteSlot(day, 0, 719, frames));
    ASSERT_TRUE(tovira::demo::WriteSlot(day, 3, 5, frames));
    fs::create_directories(day + "/cam1/sub");
    fs::create_directories(day + "/cam2");
    big = world.root + "/data/big.bin";
    bigBytes = Pattern(kBigSize, 3);
    WriteFile(big, bigBytes);
    WriteFile(world.root + "/Папка/файл.bin", Pattern(1000, 4));
    outside = world.temp.Path() + "/outside";
    // Begins with the root's own name, so a bare prefix comparison would let it in.
    sibling = world.temp.Path() + "/arc2";
    WriteText(outside + "/secret.txt", "outside");
    WriteText(sibling + "/secret.txt", "sibling");
    fs::create_directory_symlink(outside, world.root + "/link");
    fs::create_symlink(outside + "/secret.txt", world.root + "/filelink");
    world.WriteUsers({UserRecord("operator", "secret", {"127.0.0.1"})});
}

void ServedArchive::Start(bool authorize) {
    kalmor = StartKalmor(world);
    ASSERT_TRUE(kalmor);
    if (authorize) {
        ASSERT_EQ(Authorize(world.portAuth, "operator", "secret"), 1);
    }
}

}  // namespace kalmortest
