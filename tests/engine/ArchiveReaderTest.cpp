/*
 * Builds small archives in temporary folders and checks how they are read back, from the folder
 * tables down to single picture records. The reader tests share one path: make the folders, hand
 * the roots to a reader through Reader(), then list the day folders or select a date and query
 * what it holds. The last test needs no reader and works on hand-built video files, where the byte
 * offset of each record is known beforehand.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ArchiveFixture.h"
#include "TestSupport.h"
#include "engine/ArchiveReader.h"

using tovira::ArchiveReader;
using tovira::LocalArchiveAccess;
using tovira::test::TempDir;
using tovira::test::WriteTestSlot;

namespace {

// A root's place in the list becomes the number later seen in day.root.
std::unique_ptr<ArchiveReader> Reader(std::vector<std::string> roots) {
    auto reader = std::make_unique<ArchiveReader>(std::make_shared<LocalArchiveAccess>());
    reader->SetRoots(std::move(roots));
    return reader;
}

}  // namespace

TEST(ArchiveReader, RegistersDayFoldersOfEveryRootAndIgnoresTheRest) {
    TempDir a, b;
    // Two spellings count as a day folder, 07-04-2005 and 2005-04-07; single digits, dots and
    // plain words do not.
    for (const char* name : {"07-04-2005", "2005-04-07", "7-4-2005", "07.04.2005", "Logs"}) {
        std::filesystem::create_directory(a / name);
    }
    tovira::test::WriteBytes(a / "08-04-2005", "a file, not a folder");
    std::filesystem::create_directory(b / "07-04-2005");
    // The third root does not exist and must add nothing, without disturbing the numbers 0 and 1
    // of the others.
    const auto reader = Reader({a.str(), b.str(), a / "missing"});
    std::vector<std::string> names;
    for (const auto& day : reader->DayFolders()) names.push_back(day.name + "@" + std::to_string(day.root));
    // Directory listings come in no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"07-04-2005@0", "07-04-2005@1", "2005-04-07@0"}));

    ASSERT_TRUE(reader->SelectDate("07-04-2005"));
    ASSERT_EQ(reader->DateFolders().size(), 2u);
    EXPECT_EQ(reader->DateFolders()[0]->path, a / "07-04-2005");  // registration order: roots in order
    EXPECT_EQ(reader->DateFolders()[1]->path, b / "07-04-2005");
    EXPECT_FALSE(reader->SelectDate("08-04-2005"));
}

TEST(ArchiveReader, SameDateUnderTwoRootsMergesWithTheFirstFolderWinning) {
    TempDir a, b;
    const std::string dayA = a / "07-04-2005", dayB = b / "07-04-2005";
    WriteTestSlot(dayA, 2, 315);
    WriteTestSlot(dayB, 2, 315);
    WriteTestSlot(dayB, 2, 316);
    WriteTestSlot(dayB, 5, 0);
    WriteTestSlot(dayB, 5, 719);
    tovira::test::WriteBytes(dayA + "/names.cam", "03First\n");
    tovira::test::WriteBytes(dayB + "/names.cam", "03Second\n06Other\n");
    std::filesystem::create_directories(dayA + "/cam7");  // a camera folder without video

    const auto reader = Reader({a.str(), b.str()});
    ASSERT_TRUE(reader->SelectDate("07-04-2005"));
    const auto presence = reader->SlotPresence(2);
    // Presence is 0 for no video, otherwise one plus the folder's place in DateFolders(). Slot 315
    // is in both folders and gives 1; 316 is only in the second and gives 2.
    EXPECT_EQ(presence[315], 1);
    EXPECT_EQ(presence[316], 2);
    EXPECT_EQ(presence[317], 0);
    const auto edges = reader->SlotPresence(5);
    EXPECT_EQ(std::count_if(edges.begin(), edges.end(), [](auto v) { return v != 0; }), 2);
    // Just two slots are set, so a sum of 4 means 2 + 2: the day's first and last slot, both from
    // the second folder.
    EXPECT_EQ(edges[0] + edges[719], 4);
    EXPECT_EQ(reader->FolderOfSlot(2, 316)->path, dayB);
    EXPECT_EQ(reader->FolderOfSlot(2, 400), nullptr);
    // Slots run from 0 to 719; 720 is one past the end and must give null, as an empty slot does.
    EXPECT_EQ(reader->FolderOfSlot(2, 720), nullptr);

    const auto present = reader->CamerasPresent();
    std::vector<int> cameras;
    for (int c = 0; c < 20; ++c) {
        if (present[c]) cameras.push_back(c);
    }
    EXPECT_EQ(cameras, (std::vector<int>{2, 5}));
    // Lines count cameras from one, so 03 names camera 2. Here the second folder wins, the reverse
    // of the rule for video.
    const auto names = reader->CameraNames();
    EXPECT_EQ(names.names[2].value_or("-"), "Second");  // the later folder's line is read last
    EXPECT_EQ(names.names[5].value_or("-"), "Other");

    const auto index = reader->ReadIndex(*reader->FolderOfSlot(2, 315), 2, 315);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->size(), 3u);
    EXPECT_EQ((*index)[1].frame, 315 * 3000 + 25);
}

TEST(ArchiveReader, TablesStopAtTheirSizes) {
    TempDir root, other;
    // Stopping at day 28 keeps each date valid in every month and gives 336 distinct dates a year;
    // the last, i = 1004, is 25-12-2002.
    for (int i = 0; i < 1005; ++i) {
        std::filesystem::create_directory(
            root / tovira::archive::DateName(1 + i % 28, 1 + i / 28 % 12, 2000 + i / 336));
    }
    for (int i = 0; i < 12; ++i) std::filesystem::create_directory(other / ("r" + std::to_string(i)));
    std::vector<std::string> roots;
    for (int i = 0; i < 12; ++i) {
        // create_directory makes one level only, so the rN folders had to be made first.
        std::filesystem::create_directory(other / ("r" + std::to_string(i)) + "/01-01-2010");
        roots.push_back(other / ("r" + std::to_string(i)));
    }
    EXPECT_EQ(Reader({root.str()})->DayFolders().size(), ArchiveReader::kMaxDayFolders);
    EXPECT_EQ(Reader({root.str()})->DroppedDayFolders(), 5u);
    const auto reader = Reader(roots);
    ASSERT_TRUE(reader->SelectDate("01-01-2010"));
    EXPECT_EQ(reader->DateFolders().size(), ArchiveReader::kMaxFoldersPerDate);
    EXPECT_EQ(reader->DroppedDateFolders(), 2u);
}

TEST(ArchiveReader, FrameReadsReportEachKindOfDamage) {
    TempDir dir;
    const auto jpeg = tovira::test::TinyJpeg();
    std::string vid;
    // The stated length and the bytes really written are separate, so that a header can promise
    // more than follows.
    auto put = [&](std::int32_t frame, std::uint32_t length, std::size_t bytes) {
        std::uint8_t header[8];
        tovira::archive::PutInt32(header, frame);
        tovira::archive::PutInt32(header + 4, static_cast<std::int32_t>(length));
        vid.append(reinterpret_cast<const char*>(header), 8);
        vid.append(std::string(bytes, 'j'));
    };
    put(1, 0, 0);        // at 0: length 0
    put(2, 1000000, 0);  // at 8: too long to show
    put(3, 500, 500);    // at 16: fine
    put(4, 900, 10);     // at 524: cut short
    tovira::test::WriteBytes(dir / "0.vid", vid);
    tovira::CRemoteFile file;
    ASSERT_TRUE(file.Open(dir / "0.vid"));
    // 600 bytes hold the picture of 500 but not the one of 900, which must be refused as TooLarge
    // before its missing data is noticed.
    std::vector<std::uint8_t> buffer(600);
    using S = tovira::FrameRead::Status;
    const std::pair<std::int64_t, S> cases[] = {{0, S::BadLength},
                                                {8, S::BadLength},
                                                {16, S::Ok},
                                                {524, S::TooLarge},
                                                {vid.size() - 4, S::HeaderShort},
                                                {-8, S::SeekFailed}};
    for (const auto& [position, status] : cases) {
        EXPECT_EQ(tovira::ReadFrameAt(file, position, buffer.data(), buffer.size()).status, status)
            << position;
    }
    std::vector<std::uint8_t> big(1000);
    // With room for 900 bytes the same record gets as far as its data, and only 10 bytes are
    // there.
    EXPECT_EQ(tovira::ReadFrameAt(file, 524, big.data(), big.size()).status, S::DataShort);
    EXPECT_EQ(tovira::ReadFrameAt(file, 16, big.data(), big.size()).header.frame, 3);

    // Walking records from the start reads or skips each picture and stops at a cut header.
    vid.clear();
    put(1, 5, 5);
    put(2, 500, 500);
    vid += "abc";
    tovira::test::WriteBytes(dir / "1.vid", vid);
    tovira::CRemoteFile walked;
    ASSERT_TRUE(walked.Open(dir / "1.vid"));
    tovira::VideoScan scan(walked);
    tovira::archive::FrameHeader header{};
    std::vector<std::int64_t> starts;
    while (scan.Next(header)) {
        starts.push_back(scan.RecordOffset());
        if (header.frame == 2) {
            EXPECT_TRUE(scan.ReadPicture(big.data(), big.size()));
        }
    }
    // The first record takes 8 + 5 bytes, so the second starts at 13 and ends at 13 + 8 + 500 =
    // 521. The three stray bytes are not counted as consumed.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 13}));
    EXPECT_EQ(scan.Consumed(), 521);
}
