/*
 * Pins down the naming and binary rules of the recording archive: day folders, slot files, the
 * frame-to-slot arithmetic, index records, frame headers and the camera names file. Each test
 * feeds literal names or bytes to the functions of the archive namespace and compares the results,
 * without touching a disk. The expected values are the format itself, so a change that breaks one
 * would misread existing recordings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "ArchiveFormat.h"

namespace archive = tovira::archive;

TEST(ArchiveFormat, DayFolderNames) {
    const std::pair<const char*, bool> cases[] = {
        {"07-04-2005", true}, {"2005-04-07", true},  // passes the test, never matches a date
        {"7-4-2005", false},  {"07.04.2005", false}, {"07-04-20055", false},
        {"", false},          {"ab-cd-efgh", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(archive::IsDayFolderName(name), ok) << name;
    EXPECT_EQ(archive::DateName(7, 4, 2005), "07-04-2005");
    EXPECT_TRUE(archive::ParseDateName("29-02-2024"));
    // In turn: no leap year, year first, day zero, a 31st in a month of 30 days, and month 13. The
    // folder name test looks at the form alone, whereas this parse checks the calendar too.
    for (const char* bad : {"29-02-2023", "2005-04-07", "00-01-2005", "31-04-2005", "07-13-2005"}) {
        EXPECT_FALSE(archive::ParseDateName(bad)) << bad;
    }
}

TEST(ArchiveFormat, TimeBase) {
    // A slot is 3000 frames, so 2159999 / 3000 rounds down to 719, the last of the day's 720
    // slots.
    EXPECT_EQ(archive::SlotOfFrame(2159999), 719);
    EXPECT_EQ(archive::SlotOfFrame(3000), 1);
    EXPECT_EQ(archive::SlotOfFrame(2999), 0);
    EXPECT_TRUE(archive::FrameInSlot(3000, 1));
    // Slot 1 covers frames 3000 to 5999; its end is exclusive.
    EXPECT_FALSE(archive::FrameInSlot(6000, 1));
    EXPECT_FALSE(archive::IsShowableLength(0));
    EXPECT_TRUE(archive::IsShowableLength(999999));
    EXPECT_FALSE(archive::IsShowableLength(1000000));
    EXPECT_EQ(archive::VideoPath("/r/07-04-2005", 3, 315), "/r/07-04-2005/cam3/315.vid");
    EXPECT_EQ(archive::IndexPath("D:\\arc\\07-04-2005", 0, 0, '\\'), "D:\\arc\\07-04-2005\\cam0\\0.idx");
}

TEST(ArchiveFormat, SlotFileNames) {
    // An empty third field means the name must be refused. The extension ignores case, but the
    // number must be written as the recorder would: no leading zero, no sign, nothing after the
    // extension, and at most 719.
    const std::tuple<const char*, const char*, std::optional<int>> cases[] = {
        {"0.vid", "vid", 0},    {"719.VID", "vid", 719},  {"17.idx", "idx", 17},   {"17.idx", "vid", {}},
        {"720.vid", "vid", {}}, {"07.vid", "vid", {}},    {"1000.vid", "vid", {}}, {".vid", "vid", {}},
        {"1a.vid", "vid", {}},  {"5.vid.tmp", "vid", {}}, {"5", "vid", {}},        {"-1.vid", "vid", {}},
    };
    for (const auto& [name, extension, slot] : cases) {
        EXPECT_EQ(archive::SlotOfFileName(name, extension), slot) << name << " as " << extension;
    }
}

TEST(ArchiveFormat, RecordsAreLittleEndianAndPartialRecordsDropped) {
    const std::uint8_t bytes[] = {0xB8, 0x0B, 0,    0,    0x10, 0, 0, 0,  // frame 3000 at 16
                                  0xFF, 0xFF, 0xFF, 0xFF, 0,    1, 0, 0, 7, 7, 7};
    // The 19 bytes hold two records of 8; the 3 left over are dropped. FF FF FF FF reads as the
    // signed frame -1, and 00 01 00 00 as position 256.
    const auto records = archive::ParseIndex(bytes);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].frame, 3000);
    EXPECT_EQ(records[0].position, 16);
    EXPECT_EQ(records[1].frame, -1);
    EXPECT_EQ(records[1].position, 256);
    const std::uint8_t header[8] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // The same four bytes are a large unsigned length here, not -1.
    EXPECT_EQ(archive::ParseFrameHeader(header).length, 0xFFFFFFFFu);
}

TEST(ArchiveFormat, NamesFile) {
    auto parse = [](const std::string& text) {
        return archive::ParseNamesCam(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    // The first two characters number the camera from 1, so "12" fills names[11]. Numbers 00 and
    // 21 and the non-digits "xx" name no camera.
    const auto names = parse("01Gate\n02\n3\n12Store\r\n20Last\n21Never\n00Zero\nxxNot\n05No line feed");
    EXPECT_EQ(names.names[0].value_or("-"), "Gate");
    EXPECT_FALSE(names.names[1]);                         // two characters change nothing
    EXPECT_EQ(names.names[11].value_or("-"), "Store\r");  // the CR stays, as the recorder reads it
    EXPECT_EQ(names.names[19].value_or("-"), "Last");
    EXPECT_FALSE(names.names[4]);  // a last line without LF is ignored
    int named = 0;
    for (const auto& n : names.names) named += n.has_value();
    // Cameras 1, 12 and 20, so no refused line has landed in some other entry.
    EXPECT_EQ(named, 3);

    const auto longLine = parse("07" + std::string(1000, 'x') + "\n08after\n");
    EXPECT_EQ(longLine.names[6].value_or("").size(), archive::kMaxNameLine - 2);
    EXPECT_EQ(longLine.names[7].value_or("-"), "after");
    EXPECT_FALSE(parse("").names[0]);
    EXPECT_FALSE(parse(std::string(200000, 'x')).names[0]);  // no line feed at all
    // A single digit followed by a space counts as a two-character number.
    EXPECT_EQ(parse("7 Gate\n").names[6].value_or("-"), "Gate");
}
