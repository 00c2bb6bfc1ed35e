// The directory service of a running kalmor, on raw bytes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "ServedArchive.h"

namespace kalmortest {
namespace {

namespace fs = std::filesystem;

// Drives the directory service through one client connection at a time and compares its answers
// with files whose state the test knows. The archive and its paths come from the base fixture, and
// the service is started once that is set up. Files that a test adds are therefore written under a
// running service and must show up in the next answer. The tests cover the stateful folder search,
// the presence tables, and requests that end a connection.
class DirService : public ServedArchive {
  protected:
    void SetUp() override {
        ServedArchive::SetUp();
        Start();
    }
};

TEST_F(DirService, FindWalksTheFolderAndThenRepeatsTheLastEntry) {
    DirClient dir(world.portDir);
    // Before any search, and after one that found nothing: 0 with a zeroed entry.
    auto next = dir.FindNext();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->first, 0);
    EXPECT_EQ(dir.lastEntryBytes, decltype(dir.lastEntryBytes){});
    EXPECT_EQ(dir.FindFirst(day + "/cam0/*.jpg")->first, -1);
    EXPECT_EQ(dir.FindNext()->first, 0);

    const auto first = dir.FindFirst(day + "/cam0/*.*");
    ASSERT_TRUE(first);
    EXPECT_NE(first->first, -1);
    EXPECT_EQ(first->second.name, ".");
    EXPECT_EQ(first->second.attributes, 0x10u);
    std::vector<std::string> names;
    // Stops on a lost connection as well as on the 0 that marks the end.
    for (auto e = dir.FindNext(); e && e->first != 0; e = dir.FindNext()) {
        names.push_back(e->second.name);
        if (e->second.name == "719.vid") {
            struct stat st {};
            ASSERT_EQ(stat((day + "/cam0/719.vid").c_str(), &st), 0);
            EXPECT_EQ(e->second.attributes, 0x20u);
            EXPECT_EQ(e->second.size, static_cast<std::uint64_t>(st.st_size));
            EXPECT_EQ(e->second.writeTime,
                      tovira::wire::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
        }
    }
    // Fatal, because front() and begin() + 1 below need at least one name.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "..");
    // Directory order is not fixed, so the names after the leading \"..\" are sorted before
    // comparing.
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"..", "0.idx", "0.vid", "719.idx", "719.vid"}));
    // Past the end the entry stays the last one sent.
    const auto last = dir.lastEntryBytes;
    // The bytes were copied first because this call overwrites lastEntryBytes.
    const auto after = dir.FindNext();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->first, 0);
    EXPECT_EQ(dir.lastEntryBytes, last);
    // Sorting has moved names.back() away from the last entry sent, so the expected name is
    // decoded from the saved bytes.
    EXPECT_EQ(after->second.name, names.back() == ".." ? ".." : tovira::wire::DecodeDirEntry(last).name);
}

TEST_F(DirService, PresenceQueriesAnswerForSlotsAndCameras) {
    const std::string cam0 = day + "/cam0";
    WriteText(cam0 + "/7.VID", "");           // any case counts
    WriteText(cam0 + "/05.vid", "");          // the recorder writes no leading zeros
    WriteText(cam0 + "/720.vid", "");         // past the last slot
    fs::create_directories(cam0 + "/9.vid");  // a folder
    DirClient dir(world.portDir);
    Bytes slots(720, 0);
    // Slots 0 and 719 come from the fixture and 7 from the upper-case file; 05.vid, 720.vid and
    // the folder 9.vid must leave no mark.
    slots[0] = slots[7] = slots[719] = 1;
    EXPECT_EQ(dir.Slots(cam0), slots);
    // A missing camera folder gives a full table of zeros, not an error.
    EXPECT_EQ(dir.Slots(day + "/cam9"), Bytes(720, 0));

    Bytes cameras(20, 0);
    // Only camera 3 has slot 5; the 05.vid written to cam0 must not add camera 0.
    cameras[3] = 1;
    EXPECT_EQ(dir.CamerasOfSlot(day, 5), cameras);
    EXPECT_EQ(dir.CamerasOfSlot(day, 1), Bytes(20, 0));
    EXPECT_EQ(dir.CamerasOfSlot(day, -5), Bytes(20, 0));

    // cam1 holds only a folder, cam2 nothing.
    cameras[0] = 1;
    EXPECT_EQ(dir.CamerasWithRecordings(day), cameras);
    // Any regular file makes a camera count here, not just a video.
    WriteText(day + "/cam2/notes.txt", "x");
    cameras[2] = 1;
    EXPECT_EQ(dir.CamerasWithRecordings(day), cameras);

    // Links count for what they lead to, and only inside the archive.
    struct Linked {
        int camera;
        std::string target;
        std::uint8_t counts;
    };
    for (const Linked& l : std::vector<Linked>{{4, day + "/cam1", 0},
                                               {5, world.temp.Path() + "/missing", 0},
                                               {6, outside + "/secret.txt", 0},
                                               {7, big, 1}}) {
        const std::string folder = day + "/cam" + std::to_string(l.camera);
        // The real subfolder does not count, so the link alone decides the result.
        fs::create_directories(folder + "/a-folder");
        fs::create_symlink(l.target, folder + "/link");
        cameras[static_cast<std::size_t>(l.camera)] = l.counts;
    }
    // One query checks all four links: cameras 0, 2 and 3 stay set and only 7 joins them.
    EXPECT_EQ(dir.CamerasWithRecordings(day), cameras);
}

TEST_F(DirService, RequestsThatDoNotParseEndTheirConnectionOnly) {
    for (const std::int32_t length : {0, 255, -1, 100000}) {
        SCOPED_TRACE(length);
        DirClient dir(world.portDir);
        Bytes request = {'g', 0, 0, 0, 0};
        // The length goes out lowest byte first: 100000 is 0x186A0 and becomes A0 86 01 00. The
        // unsigned cast makes -1 four FF bytes.
        for (int i = 0; i < 4; ++i)
            request[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (8 * i));
        ASSERT_TRUE(dir.Send(request));
        EXPECT_TRUE(dir.ClosedByPeer());
    }
    // A byte that is no command is skipped; 'f' ends the connection.
    DirClient dir(world.portDir);
    ASSERT_TRUE(dir.Send(Bytes{'z', 0, 'q'}));
    // Had the skipped bytes drawn a reply, it would be read here in place of the table.
    EXPECT_TRUE(dir.Slots(day + "/cam0"));
    ASSERT_TRUE(dir.Send(Bytes{'f'}));
    EXPECT_TRUE(dir.ClosedByPeer());
}

}  // namespace
}  // namespace kalmortest
