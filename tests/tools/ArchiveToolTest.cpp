/*
 * Runs the built tovira-archive program through the shell and judges it by its exit status, its
 * output and the files it writes. The tests build small archives in temporary directories, either
 * from fixture slots or with the tool's own demo command, and pass them in with --root or through
 * a registry directory. For verify, an intact slot is spoiled in one place and the report must
 * name the file and byte offset of that damage. The statuses expected throughout are 0 for
 * success, 1 when the data is missing or damaged, and 2 for a wrong command line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ArchiveFixture.h"
#include "TestSupport.h"

using tovira::test::Quote;
using tovira::test::ReadBytes;
using tovira::test::RunShell;
using tovira::test::TempDir;
using tovira::test::WriteBytes;

namespace {

const std::string kDate = "07-04-2005";

// Only the program's path is quoted here. The arguments reach the shell as they stand, so callers
// quote each path themselves.
std::string Tool(const std::string& args) {
    return Quote(tovira::test::BinaryPath("tovira-archive")) + " " + args;
}

// Encodes with the archive's own PutInt32, so a patched field has the byte order the archive code
// uses. The explicit length of 4 matters because the bytes may include zeros: Int32(0) must still
// give four bytes, not an empty string.
std::string Int32(std::int32_t v) {
    std::uint8_t b[4];
    tovira::archive::PutInt32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

// One camera, one slot of three frames: the fixture each damage case spoils in its own way.
struct OneSlot {
    // The members are initialised in this order and each path builds on the one before it, so root
    // has to stay first and day ahead of idx and vid.
    TempDir root;
    std::string day = root / kDate;
    std::string idx = day + "/cam0/10.idx";
    std::string vid = day + "/cam0/10.vid";
    OneSlot() { tovira::test::WriteTestSlot(day, 0, 10); }
    // An index record is 8 bytes, a frame number and then the position of that frame's record in
    // the video file. Position(2) therefore reads the four bytes at 2 * 8 + 4 = 20 of the index.
    std::int32_t Position(int record) const { return tovira::archive::GetInt32(Bytes(idx, record * 8 + 4)); }
    // The pointer leads into one static string shared by all OneSlot objects, so it holds just
    // until the next call. Position decodes its number at once and keeps no pointer.
    static const std::uint8_t* Bytes(const std::string& path, std::size_t at) {
        static std::string keep;
        keep = ReadBytes(path);
        return reinterpret_cast<const std::uint8_t*>(keep.data()) + at;
    }
    // Overwrites bytes in place and leaves the file's size alone as long as the patched range lies
    // within the file. A start past the end makes replace throw.
    void Patch(const std::string& path, std::size_t at, const std::string& bytes) const {
        std::string all = ReadBytes(path);
        all.replace(at, bytes.size(), bytes);
        WriteBytes(path, all);
    }
};

}  // namespace

TEST(ArchiveTool, VerifyReportsEachDamageWithFileAndOffset) {
    // The name appears in failure messages. expectedFile and expectedOffset say where verify must
    // place the damage, and words is a piece of the message it must print.
    struct Case {
        const char* name;
        std::function<void(OneSlot&)> spoil;
        std::function<std::string(OneSlot&)> expectedFile;
        std::function<std::int64_t(OneSlot&)> expectedOffset;
        const char* words;
    };
    const auto vid = [](OneSlot& s) { return s.vid; };
    const auto idx = [](OneSlot& s) { return s.idx; };
    // A video record is the frame number, the length at +4 and the JPEG at +8. An index fault is
    // expected at the start of its 8-byte record: the bad position is written at byte 12 but
    // reported at 8. Three records fill 24 bytes, so three stray bytes are reported at 24. For the
    // order case, record 1 becomes frame 30100 while record 2 stays lower, and the report falls on
    // record 2, at 16. Slot 10 starts at frame 10 * 3000 = 30000, which puts frame 5 outside it.
    const Case cases[] = {
        {"truncated video",
         [](OneSlot& s) { WriteBytes(s.vid, ReadBytes(s.vid).substr(0, ReadBytes(s.vid).size() - 5)); }, vid,
         [](OneSlot& s) { return s.Position(2); }, "runs past the end"},
        {"position past the end", [](OneSlot& s) { s.Patch(s.idx, 12, Int32(1 << 20)); }, idx,
         [](OneSlot&) { return 8; }, "past the end of the video file"},
        {"length 0", [](OneSlot& s) { s.Patch(s.vid, s.Position(1) + 4, Int32(0)); }, vid,
         [](OneSlot& s) { return s.Position(1); }, "length 0 out of range"},
        {"length over a million", [](OneSlot& s) { s.Patch(s.vid, s.Position(1) + 4, Int32(1000000)); }, vid,
         [](OneSlot& s) { return s.Position(1); }, "out of range"},
        {"index not whole records", [](OneSlot& s) { WriteBytes(s.idx, ReadBytes(s.idx) + "abc"); }, idx,
         [](OneSlot&) { return 24; }, "not a multiple of 8"},
        {"missing index", [](OneSlot& s) { std::filesystem::remove(s.idx); }, vid, [](OneSlot&) { return 0; },
         "without an index"},
        {"not a JPEG", [](OneSlot& s) { s.Patch(s.vid, s.Position(2) + 8, std::string(40, 'Z')); }, vid,
         [](OneSlot& s) { return s.Position(2); }, "not a decodable JPEG"},
        {"frames out of order", [](OneSlot& s) { s.Patch(s.idx, 8, Int32(10 * 3000 + 100)); }, idx,
         [](OneSlot&) { return 16; }, "follows frame"},
        {"frame outside its slot", [](OneSlot& s) { s.Patch(s.idx, 0, Int32(5)); }, idx,
         [](OneSlot&) { return 0; }, "outside slot 10"},
        {"record disagrees with its index", [](OneSlot& s) { s.Patch(s.vid, s.Position(1), Int32(77)); }, vid,
         [](OneSlot& s) { return s.Position(1); }, "says frame 77"},
    };
    for (const Case& c : cases) {
        // Each case gets a slot of its own, so damage does not carry over to the next.
        OneSlot slot;
        // File and offset are worked out before the damage is done, so they describe the intact
        // slot even where spoil cuts, patches or removes a file.
        const std::string file = c.expectedFile(slot);
        const std::int64_t offset = c.expectedOffset(slot);
        c.spoil(slot);
        const auto result = RunShell(Tool("verify --sample 1 --root " + Quote(slot.root.str())));
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_NE(result.out.find(file + ": offset " + std::to_string(offset) + ": "), std::string::npos)
            << c.name << "\n"
            << result.out;
        EXPECT_NE(result.out.find(c.words), std::string::npos) << c.name << "\n" << result.out;
    }
    // The counterpart to the cases above: an undamaged slot must give status 0 and print nothing,
    // which shows that the reports come from the damage and not from the fixture.
    OneSlot clean;
    const auto ok = RunShell(Tool("verify --sample 1 --root " + Quote(clean.root.str())));
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "");
}

TEST(ArchiveTool, ListsDaysCamerasAndSlots) {
    TempDir a, b;
    // Both roots hold the same day. The days command must list it once for each root, in the order
    // the roots are given, while cameras and slots merge the two: camera 0 has slot 300 from the
    // first root and 301 from the second.
    tovira::test::WriteTestSlot(a / kDate, 0, 300);
    tovira::test::WriteTestSlot(b / kDate, 0, 301);
    tovira::test::WriteTestSlot(b / kDate, 13, 719);
    // A directory whose name is not a date must not show up among the days.
    std::filesystem::create_directory(a / "junk");
    // The two digits before a name are one more than the camera's number, so "01" names camera 0
    // and "14" would name camera 13. The line of 5000 letters has no number and must not disturb
    // the names around it.
    WriteBytes(a / kDate + "/names.cam", "01\xC2\xF5\xEE\xE4\n" + std::string(5000, 'x') + "\n14Yard");
    const std::string roots = "--root " + Quote(a.str()) + " --root " + Quote(b.str());

    const auto days = RunShell(Tool("days " + roots));
    EXPECT_EQ(days.status, 0);
    EXPECT_EQ(days.out, kDate + "\t" + a / kDate + "\n" + kDate + "\t" + b / kDate + "\n");
    // names.cam: Windows-1251 becomes UTF-8; a last line without LF names nobody.
    EXPECT_EQ(RunShell(Tool("cameras " + roots + " --date " + kDate)).out, "0\tВход\n13\tКамера 13\n");
    // Slots are two minutes long: slot 300 starts 600 minutes into the day, at 10:00, and 719 is
    // the day's last, at 23:58.
    EXPECT_EQ(RunShell(Tool("slots " + roots + " --date " + kDate + " --camera 0")).out,
              "300\t10:00\n301\t10:02\n");
    EXPECT_EQ(RunShell(Tool("slots " + roots + " --date " + kDate + " --camera 13")).out, "719\t23:58\n");

    // With no --root the registry's roots are used.
    TempDir registry;
    tovira::test::ScopedEnv env("TOVIREX_REGISTRY", registry.str());
    WriteBytes(registry / "HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex", "HomeDir1=" + b.str() + "\n");
    EXPECT_EQ(RunShell(Tool("days")).out, kDate + "\t" + b / kDate + "\n");
    // HomeDir2 without a HomeDir1 must not yield a listing, so the command ends with 1 although
    // the directory it names holds a day.
    WriteBytes(registry / "HKEY_LOCAL_MACHINE/Software/Velmaro/Tovirex", "HomeDir2=" + b.str() + "\n");
    EXPECT_EQ(RunShell(Tool("days")).status, 1);
}

TEST(ArchiveTool, FrameWritesTheStoredOrReencodedJpeg) {
    OneSlot slot;
    // The same frames as the fixture wrote to slot 10, one second apart from 00:20:00, so the
    // exported bytes can be compared with the originals.
    const auto frames = tovira::test::SlotFrames(10, 3);
    TempDir out;
    const std::string base = "frame --root " + Quote(slot.root.str()) + " --date " + kDate + " --camera 0 ";
    // 00:20:01.10 lies between the second (00:20:01.00) and third frame.
    auto raw = RunShell(Tool(base + "--at 00:20:01.10 --raw --out " + Quote(out / "raw.jpg")));
    ASSERT_EQ(raw.status, 0);
    // Twelve characters are the eleven of the time and the tab after it. The time is that of the
    // frame found, not the one asked for.
    EXPECT_EQ(raw.out.substr(0, 12), "00:20:01.00\t");
    EXPECT_EQ(ReadBytes(out / "raw.jpg"), std::string(frames[1].jpeg.begin(), frames[1].jpeg.end()));

    // The slot's last frame is at 00:20:02, so this later time in the same slot must be answered
    // with that frame. Without --raw the test does not compare bytes but decodes the result and
    // checks its width and channels.
    ASSERT_EQ(RunShell(Tool(base + "--at 00:21:59 --out " + Quote(out / "q50.jpg"))).status, 0);
    const std::string q50 = ReadBytes(out / "q50.jpg");
    std::vector<std::uint8_t> pixels(16 * 16 * 3);
    int w = 0, h = 0, ch = 0;
    EXPECT_TRUE(tovira::CJpeg::Decode(reinterpret_cast<const std::uint8_t*>(q50.data()), q50.size(),
                                      pixels.data(), pixels.size(), 0, w, h, ch));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(ch, 3);

    // The search must not reach forward into slot 10, which begins a second later, and a failed
    // call must leave no output file behind.
    EXPECT_EQ(RunShell(Tool(base + "--at 00:19:59 --out " + Quote(out / "x.jpg"))).status,
              1);  // slot 9: nothing
    EXPECT_FALSE(std::filesystem::exists(out / "x.jpg"));
}

TEST(ArchiveTool, UsageErrorsExitTwoAndHelpZero) {
    EXPECT_EQ(RunShell(Tool("")).status, 2);
    // Each of these must be refused as a usage error with exactly one line on stderr: an unknown
    // command or option, a missing value or argument, a date in another order, a camera or time
    // out of range.
    const char* wrong[] = {
        "bogus",
        "cameras --root /tmp",
        "cameras --root /tmp --date 2005-04-07",
        "slots --root /tmp --date 07-04-2005 --camera 20",
        "frame --root /tmp --date 07-04-2005 --camera 0 --at 25:00:00 --out x",
        "days --root",
        "days --frobnicate",
        "demo",
    };
    for (const char* args : wrong) {
        TempDir err;
        const auto result = RunShell(Tool(args), err / "stderr");
        EXPECT_EQ(result.status, 2) << args;
        const std::string message = ReadBytes(err / "stderr");
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << args << ": " << message;
    }
    for (const char* args : {"--help", "verify --help", "frame --help"})
        EXPECT_EQ(RunShell(Tool(args)).status, 0) << args;
    // The command line is well formed here and just the archive is absent, hence 1 and not 2.
    EXPECT_EQ(RunShell(Tool("cameras --root /nonexistent --date 07-04-2005")).status, 1);
}

TEST(ArchiveTool, DemoWritesAReadableArchiveWithGaps) {
    TempDir dir;
    // Three cameras over twenty minutes from 10:00 at one small frame a second, which keeps the
    // archive quick to write and to verify.
    const auto demo = RunShell(Tool("demo " + Quote(dir.str()) + " --date " + kDate +
                                    " --cameras 3 --from 10:00 --minutes 20 --fps 1 --size 64x48"));
    ASSERT_EQ(demo.status, 0);
    const std::string root = "--root " + Quote(dir.str());
    EXPECT_EQ(RunShell(Tool("verify --sample 1 " + root)).status, 0);
    const std::string cameras = RunShell(Tool("cameras " + root + " --date " + kDate)).out;
    EXPECT_EQ(cameras, "0\tВход главный\n1\tСклад №2\n2\tПарковка\n");
    const std::string slots = RunShell(Tool("slots " + root + " --date " + kDate + " --camera 0")).out;
    const auto count = std::count(slots.begin(), slots.end(), '\n');
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 10);  // 20 minutes are 10 slots; the demo leaves gaps
    EXPECT_NE(slots.find("\t10:"), std::string::npos);
    const std::string late = RunShell(Tool("slots " + root + " --date " + kDate + " --camera 2")).out;
    EXPECT_EQ(late.find("10:00"), std::string::npos);  // the last camera starts late
}
