// "tovira.cfg" and the language files.

#include <gtest/gtest.h>

#include "LanguageFiles.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "settings/FrameSettings.h"

namespace tovira::test {
namespace {

using ui::FrameSettings;
using ui::LanguageFiles;
using ui::SettingsFile;
using ui::TextTable;

FrameSettings Sample() {
    FrameSettings s;
    s.layout = 3;
    s.cells[0] = {CellRect{0, 0, 8, 6}, 4};
    s.cells[1] = {CellRect{8, 0, 16, 6}, 19};
    s.cells[19] = {CellRect{0, 6, 16, 12}, -1};
    s.bottomHeight = 214;
    s.columnExpanded = true;
    s.calendar = {17, 3, 2005, 4};
    s.fit54 = true;
    s.language = 2;
    return s;
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

TEST(SettingsFile, RoundTripThroughTheFile) {
    TempDir dir;
    const std::string path = dir / "tovira.cfg";
    ASSERT_TRUE(SettingsFile::Write(path, Sample(), 20));
    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 4 + 4 + 20 * 20 + 4 + 1 + 16 + 1 + 4u);
    // Little-endian fields at their places: N, the layout, cell 0's left and camera, the tail.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x14\0\0\0\x03\0\0\0", 8));
    EXPECT_EQ(bytes.substr(24, 4), std::string("\x04\0\0\0", 4));
    EXPECT_EQ(bytes.substr(408, 5), std::string("\xd6\0\0\0\x01", 5));
    EXPECT_EQ(bytes.substr(429, 5), std::string("\x01\x02\0\0\0", 5));
    EXPECT_EQ(SettingsFile::Read(path), Sample());
}

TEST(SettingsFile, MoreOrFewerChannelsKeepTheLaterFieldsInPlace) {
    const std::string written = SettingsFile::Encode(Sample(), 20);
    // A recorder with 24 channels wrote four more records, which this engine skips.
    std::string more = written;
    PutU32(more, 0, 24);
    more.insert(8 + 20 * 20, std::string(4 * 20, '\x7b'));
    EXPECT_EQ(SettingsFile::Decode(more), Sample());

    // Two channels: the cells beyond them keep their defaults.
    const std::string fewer = SettingsFile::Encode(Sample(), 2);
    FrameSettings expected = Sample();
    for (int k = 2; k < FrameSettings::kCells; ++k)
        expected.cells[static_cast<std::size_t>(k)] = FrameSettings().cells[static_cast<std::size_t>(k)];
    EXPECT_EQ(SettingsFile::Decode(fewer), expected);
}

TEST(SettingsFile, RealTimeRidesInARecordPastTheChannelsThatOlderReadersSkip) {
    FrameSettings on = Sample();
    on.realTime = true;
    const std::string plain = SettingsFile::Encode(Sample(), 20);
    for (const int channels : {20, 2}) {
        SCOPED_TRACE(channels);
        const std::string bytes = SettingsFile::Encode(on, channels);
        ASSERT_EQ(bytes.size(), plain.size() + 20);
        EXPECT_EQ(bytes.substr(0, 4), std::string("\x15\0\0\0", 4));
        // Without the extra record and with N back at 20 the file is the plain one: a reader that
        // skips the records past its channels finds every later field in its place.
        std::string stripped = bytes;
        stripped.erase(8 + 20 * 20, 20);
        PutU32(stripped, 0, 20);
        EXPECT_EQ(stripped, plain);
        EXPECT_EQ(SettingsFile::Decode(bytes), on);
    }
    // A 21st channel of a bigger recorder is not taken for the flag.
    std::string other = SettingsFile::Encode(on, 20);
    PutU32(other, 8 + 20 * 20, 3);
    EXPECT_EQ(SettingsFile::Decode(other), Sample());
}

TEST(SettingsFile, AnythingButAWholeFileGivesDefaults) {
    TempDir dir;
    const std::string path = dir / "tovira.cfg";
    EXPECT_EQ(SettingsFile::Read(path), FrameSettings{});  // no file
    const std::string whole = SettingsFile::Encode(Sample(), 20);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        WriteBytes(path, whole.substr(0, length));
        ASSERT_EQ(SettingsFile::Read(path), FrameSettings{}) << "cut at " << length;
    }
    std::string negative = whole, huge = whole, oneMore = whole, longer = whole + "x";
    PutU32(negative, 0, 0xFFFFFFFF);
    PutU32(huge, 0, 0x7FFFFFFF);
    PutU32(oneMore, 0, 21);
    for (const std::string& garbage : {negative, huge, oneMore, longer, std::string(5000, '\xff')}) {
        WriteBytes(path, garbage);
        EXPECT_EQ(SettingsFile::Read(path), FrameSettings{});
    }
}

TEST(SettingsFile, ValuesOutOfRangeFallBackFieldByField) {
    FrameSettings odd = Sample();
    odd.cells[0] = {CellRect{5, 5, 3, 3}, 57};   // inverted rectangle, no such camera
    odd.cells[1] = {CellRect{0, 0, 18, 12}, 2};  // wider than the layout space
    odd.layout = -9;
    odd.bottomHeight = -40;
    odd.language = -2;
    const auto read = SettingsFile::Decode(SettingsFile::Encode(odd, 20));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cells[0], (FrameSettings::Cell{CellRect{}, -1}));
    EXPECT_EQ(read->cells[1], (FrameSettings::Cell{CellRect{}, 2}));
    // A tile the layout editor drew up to its right edge is kept.
    odd.cells[1] = {CellRect{8, 0, 17, 12}, 2};
    EXPECT_EQ(SettingsFile::Decode(SettingsFile::Encode(odd, 20))->cells[1], odd.cells[1]);
    EXPECT_EQ(read->layout, -1);
    EXPECT_EQ(read->bottomHeight, 0);
    EXPECT_EQ(read->language, 0);
    EXPECT_EQ(read->calendar, Sample().calendar);
}

TEST(LanguageFiles, OffersTheFirstTenFilesThatHoldText) {
    TempDir dir;
    for (char c = 'l'; c >= 'a'; --c) WriteBytes(dir / (std::string(1, c) + "x.lng"), "text\r\n");
    WriteBytes(dir / "0empty.lng", "");
    std::filesystem::create_directories(dir.path() / "0folder");
    LanguageFiles files;
    files.Scan(dir.str());
    ASSERT_EQ(files.Count(), 10);
    EXPECT_EQ(files.Name(0), "ax.lng");
    EXPECT_EQ(files.Name(9), "jx.lng");

    files.Scan(dir / "missing");
    EXPECT_EQ(files.Count(), 0);
}

TEST(LanguageFiles, LineKIsEntryKUpToTheThousandth) {
    TempDir dir;
    std::vector<std::string> lines;
    for (int k = 0; k < 1005; ++k) lines.push_back("строка " + std::to_string(k));
    WriteLanguage(dir / "ru.lng", lines);
    TextTable table;
    ASSERT_TRUE(LanguageFiles::LoadFile(dir / "ru.lng", table));
    EXPECT_EQ(table.Entry(TextId{0}), "строка 0");
    EXPECT_EQ(table.Entry(TextId{510}), "строка 510");
    EXPECT_EQ(table.Entry(TextId{999}), "строка 999");
    EXPECT_EQ(table.Entry(TextId{1000}), "");
}

TEST(LanguageFiles, LinesAcrossChunksEndingsAndTheLastLine) {
    TempDir dir;
    // The first line ends with its CR as the 510th byte and its LF as the 511th, the second
    // runs over two chunk boundaries; a line with a bare LF keeps its last character; the
    // last line has no line end. A runaway line keeps its first 4096 bytes.
    const std::string first(509, 'a'), second(1100, 'b');
    const std::string runaway(5000, 'c');
    WriteBytes(dir / "en.lng",
               first + "\r\n" + second + "\r\n" + "bare\n" + "\r\n" + runaway + "\r\n" + "\xcf\xf3\xf1\xea");
    TextTable table;
    table.Set(7, "from the language before");
    ASSERT_TRUE(LanguageFiles::LoadFile(dir / "en.lng", table));
    EXPECT_EQ(table.Entry(TextId{0}), first);
    EXPECT_EQ(table.Entry(TextId{1}), second);
    EXPECT_EQ(table.Entry(TextId{2}), "bare");
    EXPECT_EQ(table.Entry(TextId{3}), "");
    EXPECT_EQ(table.Entry(TextId{4}), runaway.substr(0, LanguageFiles::kMaxLineBytes));
    EXPECT_EQ(table.Entry(TextId{5}), "Пуск");
    EXPECT_EQ(table.Entry(TextId{7}), "");
}

TEST(LanguageFiles, AFileThatCannotBeReadChangesNothing) {
    TempDir dir;
    WriteLanguage(dir / "ru_russian.lng", PlayerTexts("Товира", "Архив"));
    LanguageFiles files;
    files.Scan(dir.str());
    TextTable table;
    EXPECT_EQ(files.Code(), "en");
    ASSERT_TRUE(files.Load(0, table));
    EXPECT_EQ(files.Code(), "ru");
    EXPECT_EQ(table.LocalWindowText(), "Товира - Архив");

    std::filesystem::remove(dir / "ru_russian.lng");
    EXPECT_FALSE(files.Load(0, table));
    EXPECT_FALSE(files.Load(1, table));
    EXPECT_FALSE(files.Load(-1, table));
    EXPECT_EQ(table.LocalWindowText(), "Товира - Архив");
    EXPECT_EQ(files.Code(), "ru");
}

}  // namespace
}  // namespace tovira::test
