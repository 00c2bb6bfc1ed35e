// Signed exports: tovira-archive export writes the manifest, its signature and the public key;
// verify-export finds every kind of tampering with the export or with the archive behind it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "ArchiveFixture.h"
#include "TestSupport.h"
#include "engine/ExportManifest.h"
#include "signing/ExportSigning.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadBytes;
using test::RunShell;
using test::TempDir;
using test::WriteBytes;

const std::string kDate = "07-04-2005";

std::string Tool() {
    return Quote(test::BinaryPath("tovira-archive"));
}

// One export of cameras 0 (slots 10 and 11) and 1 (slot 10), made once; its range starts at the
// third frame of slot 10, so the export skips frames of the files it digests.
class ExportSignature : public ::testing::Test {
  protected:
    // Runs the export once for the whole suite. A failed ASSERT leaves just this function, so
    // videos may stay empty; SetUp checks for that before a test body runs.
    static void SetUpTestSuite() {
        pristine = new Pristine;
        for (const auto& [camera, slot] : {std::pair{0, 10}, {0, 11}, {1, 10}}) {
            // Five frames a second apart: slot 10 holds 00:20:00 to 00:20:04 and slot 11 holds
            // 00:22:00 to 00:22:04.
            test::WriteTestSlot(pristine->root / kDate, camera, slot, 5);
        }
        // XDG_DATA_HOME is set for this one command, so the signing key is made under the
        // temporary home and not in that of the user running the tests.
        const auto run =
            RunShell("XDG_DATA_HOME=" + Quote(pristine->home / "data") + " " + Tool() + " export --root " +
                         Quote(pristine->root.str()) + " --date " + kDate +
                         " --camera 0,1 --range 00:20:02-00:22:00 --out " + Quote(pristine->out / "x"),
                     pristine->out / "stderr");
        ASSERT_EQ(run.status, 0) << ReadBytes(pristine->out / "stderr");
        pristine->stderrText = ReadBytes(pristine->out / "stderr");
        // The export prints one video path per line, and text without a closing newline is not
        // taken. Just the file names are kept, because the tests look for the videos in copies of
        // the directory. The first name belongs to camera 0, the second to camera 1.
        for (std::string line; const char c : run.out) {
            if (c != '\n') {
                line += c;
            } else {
                pristine->videos.push_back(fs::path(line).filename().string());
                line.clear();
            }
        }
    }
    static void TearDownTestSuite() {
        delete pristine;
        pristine = nullptr;
    }

    // A fresh copy of the export and of the archive for one case to spoil.
    void SetUp() override {
        // Stops the test when the shared export failed, since the cases index into videos.
        ASSERT_TRUE(pristine && pristine->videos.size() == 2u);
        // The target must not exist yet, as this copy may not overwrite files. The archive's
        // temporary directory does exist already, so its copy allows overwriting; it also creates
        // the directory anew if it has been removed.
        fs::copy(pristine->out / "x", export_ / "x", fs::copy_options::recursive);
        fs::copy(pristine->root.path(), archive.path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // extra goes to the shell as it stands and so needs its own leading space and quoting. The
    // tool's stderr is kept beside the export directory, because a file inside it would be
    // reported as added.
    test::RunResult Verify(const std::string& extra = "") {
        return RunShell(Tool() + " verify-export " + Quote(dir()) + extra, export_ / "stderr");
    }
    std::string dir() const { return export_ / "x"; }
    std::string Manifest() const { return ReadBytes(dir() + "/manifest.json"); }

    // Shared by all tests of the suite, which do their damage to the copies in export_ and
    // archive. A change made here would leak into later tests.
    struct Pristine {
        TempDir root, out, home;
        std::vector<std::string> videos;
        std::string stderrText;
    };
    static inline Pristine* pristine = nullptr;
    TempDir export_, archive;
};

TEST_F(ExportSignature, TheExportIsSignedWithTheKeyOfThePlayersHome) {
    const std::string key = pristine->home / "data/tovira/keys/export.key";
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask leaves the permission bits: the owner may read and write the key, and nobody else
    // has access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string error;
    // This must open the key that the export made. A newly created one would have another
    // fingerprint, and the comparisons with stderr and export.pub would fail.
    const auto signingKey = signing::SigningKey::OpenOrCreate(pristine->home / "data/tovira", error);
    ASSERT_TRUE(signingKey) << error;
    const std::string fingerprint = signing::Fingerprint(signingKey->Public());
    EXPECT_NE(pristine->stderrText.find("manifest signed with key " + fingerprint), std::string::npos)
        << pristine->stderrText;
    EXPECT_EQ(ReadBytes(dir() + "/export.pub"), signing::PublicKeyText(signingKey->Public()));
    // Nothing of the secret key leaves the home.
    const std::string secret = ReadBytes(key);
    for (const auto& e : fs::directory_iterator(dir())) {
        EXPECT_EQ(ReadBytes(e.path().string()).find(secret.substr(0, 32)), std::string::npos) << e.path();
    }

    const auto manifest = ExportManifest::Parse(Manifest(), error);
    ASSERT_TRUE(manifest) << error;
    EXPECT_EQ(manifest->program, "tovira-archive");
    EXPECT_EQ(manifest->day, kDate);
    EXPECT_EQ(manifest->roots, std::vector<std::string>{pristine->root.str()});
    ASSERT_EQ(manifest->cameras.size(), 2u);
    const ExportedCamera& c = manifest->cameras[0];
    EXPECT_EQ(c.number, 0);
    EXPECT_EQ(c.file, pristine->videos[0]);
    EXPECT_FALSE(c.partial);
    // The range is kept as asked for, in seconds of the day: 20 * 60 + 2 = 1202 and 22 * 60 =
    // 1320.
    EXPECT_EQ(c.ranges, (std::vector<std::pair<int, int>>{{1202, 1320}}));
    // Three frames of slot 10, from 00:20:02 on, and all five of slot 11. The range ends at
    // 00:22:00, yet the last frame is expected at 00:22:04, so the slot in which the range ends is
    // exported to its last frame.
    EXPECT_EQ(c.frames, 3 + 5);
    EXPECT_EQ(FrameTimeText(c.firstFrame), "00:20:02.00");
    EXPECT_EQ(FrameTimeText(c.lastFrame), "00:22:04.00");
    std::vector<std::string> paths;
    for (const ExportSourceFile& f : c.sources) paths.push_back(f.path);
    // The order counts too: the index files come first, then the videos, each by slot. The paths
    // are relative to the root, which lets verify-export look them up under a different one.
    EXPECT_EQ(paths, (std::vector<std::string>{"07-04-2005/cam0/10.idx", "07-04-2005/cam0/11.idx",
                                               "07-04-2005/cam0/10.vid", "07-04-2005/cam0/11.vid"}));
    // Each archive file's digest is of the whole file, though the export skipped part of it.
    for (const ExportSourceFile& f : c.sources) {
        const auto digest = signing::DigestFile(pristine->root / f.path);
        ASSERT_TRUE(digest);
        EXPECT_EQ(digest->size, f.size) << f.path;
        EXPECT_EQ(digest->sha256, f.sha256) << f.path;
    }
}

TEST_F(ExportSignature, AnUntouchedExportHolds) {
    // The first root does not exist, so the sources must be found by going on to the second.
    const std::string roots =
        " --root " + Quote((archive / "nothing-here")) + " --root " + Quote(archive.str());
    for (const std::string& extra : {std::string(), " --key " + Quote(dir() + "/export.pub"), roots}) {
        SCOPED_TRACE(extra);
        const auto run = Verify(extra);
        EXPECT_EQ(run.status, 0) << run.out << ReadBytes(export_ / "stderr");
        // Standard output is kept for complaints, and the summary goes to stderr. Its 2 files are
        // the two videos; the manifest, signature and public key beside them are not counted.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(ReadBytes(export_ / "stderr").find("export holds: 2 files"), std::string::npos);
    }
}

TEST_F(ExportSignature, EachTamperingIsCaught) {
    // Another sender's key, which signs what it likes.
    TempDir otherHome;
    std::string error;
    const auto other = signing::SigningKey::OpenOrCreate(otherHome.str(), error);
    ASSERT_TRUE(other) << error;
    // Taken from the untouched export, because the case that uses it replaces export.pub in the
    // copy.
    const std::string pinned = " --key " + Quote(pristine->out / "x/export.pub");
    const std::string roots = " --root " + Quote(archive.str());
    struct Case {
        const char* what;
        std::function<void(const std::string& dir, const std::string& video)> spoil;
        std::string extra;
        // Matched as the beginning of a line, so an expected text may stop before a part that
        // varies, such as the key after "by key ".
        std::string line;  // expected among the output's lines
        int lines = 1;
    };
    // Finds camera 0's count, 3 + 5 = 8 frames, and swaps one digit. The text stays as long as it
    // was and remains valid JSON, so it is the signature that gives the edit away.
    const auto editManifest = [](const std::string& d) {
        std::string m = ReadBytes(d + "/manifest.json");
        const auto at = m.find("\"frames\": 8");
        ASSERT_NE(at, std::string::npos);
        m.replace(at, 11, "\"frames\": 9");
        WriteBytes(d + "/manifest.json", m);
    };
    const Case cases[] = {
        {"a byte of a video changed",
         [](const std::string& d, const std::string& v) {
             std::string bytes = ReadBytes(d + "/" + v);
             // Flipping one bit keeps the file's size, so the change has to be found by the
             // digest.
             bytes[bytes.size() / 2] ^= 1;
             WriteBytes(d + "/" + v, bytes);
         },
         "", "changed: " + pristine->videos[0]},
        {"a video removed", [](const std::string& d, const std::string& v) { fs::remove(d + "/" + v); }, "",
         "missing: " + pristine->videos[0]},
        {"a file added", [](const std::string& d, const std::string&) { WriteBytes(d + "/extra.avi", "x"); },
         "", "added: extra.avi"},
        {"the manifest edited", [&](const std::string& d, const std::string&) { editManifest(d); }, "",
         "signature: manifest.sig is not a signature of manifest.json by key "},
        {"the signature replaced by another key's",
         [&](const std::string& d, const std::string&) {
             // A genuine signature of the unchanged manifest, but by a key other than the one in
             // export.pub, which stays as it was.
             WriteBytes(d + "/manifest.sig", other->Sign(ReadBytes(d + "/manifest.json")));
         },
         "", "signature: manifest.sig is not a signature of manifest.json by key "},
        // Edited, signed anew and sent with the other key: whole in itself, so only pinning shows it.
        {"another key pinned",
         [&](const std::string& d, const std::string&) {
             // The edit has to come first, since the new signature is made over the manifest as it
             // then stands on disk.
             editManifest(d);
             WriteBytes(d + "/manifest.sig", other->Sign(ReadBytes(d + "/manifest.json")));
             WriteBytes(d + "/export.pub", signing::PublicKeyText(other->Public()));
         },
         pinned,
         "signature: export.pub is not the pinned key (it is " + signing::Fingerprint(other->Public()) + ")",
         2},  // and the signature does not hold by the pinned key
        {"a source slot changed in the archive",
         [&](const std::string&, const std::string&) {
             // The export itself stays intact in the two archive cases. The one expected line
             // comes from comparing the manifest's source files with the archive given by --root.
             std::string bytes = ReadBytes(archive / (kDate + "/cam0/11.vid"));
             bytes.back() ^= 1;
             WriteBytes(archive / (kDate + "/cam0/11.vid"), bytes);
         },
         roots, "source changed: 07-04-2005/cam0/11.vid"},
        {"a source slot gone from the archive",
         [&](const std::string&, const std::string&) { fs::remove(archive / (kDate + "/cam1/10.idx")); },
         roots, "source missing: 07-04-2005/cam1/10.idx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The spoilt copies are cleared before SetUp is called again by hand. Otherwise a file
        // added by an earlier case would remain, and copying the export over existing files would
        // throw.
        fs::remove_all(dir());
        fs::remove_all(archive.path());
        SetUp();
        c.spoil(dir(), pristine->videos[0]);
        const auto run = Verify(c.extra);
        EXPECT_EQ(run.status, 1) << run.out;
        // The newline put in front lets the first line of output match in the same way as later
        // ones, at the start of a line.
        EXPECT_NE(("\n" + run.out).find("\n" + c.line), std::string::npos) << run.out;
        // The exact count shows that one act of tampering brings no further complaints about files
        // it did not touch.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.lines) << run.out;
    }
}

TEST_F(ExportSignature, WrongUsageAndUnreadableExports) {
    // Status 2 is for the command line itself: no directory, two of them, an option this command
    // does not take, or --key without its value.
    EXPECT_EQ(RunShell(Tool() + " verify-export").status, 2);
    EXPECT_EQ(RunShell(Tool() + " verify-export " + Quote(dir()) + " " + Quote(dir())).status, 2);
    EXPECT_EQ(RunShell(Tool() + " verify-export " + Quote(dir()) + " --user u").status, 2);
    EXPECT_EQ(RunShell(Tool() + " verify-export " + Quote(dir()) + " --key").status, 2);
    EXPECT_EQ(RunShell(Tool() + " verify-export --help").status, 0);
    // Not an export, a key that is no key, a manifest that is no manifest.
    EXPECT_EQ(RunShell(Tool() + " verify-export " + Quote(archive.str())).status, 1);
    // Comes before the manifest is overwritten, so that the failure is due to the key file and not
    // to a broken export.
    EXPECT_EQ(Verify(" --key " + Quote(dir() + "/manifest.sig")).status, 1);
    // Well-formed JSON that lacks the rest of a manifest. It must be reported on standard output
    // as a changed manifest, with status 1.
    WriteBytes(dir() + "/manifest.json", "{\"format\": 1}");
    const auto run = Verify();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("changed: manifest.json (not a manifest of this format)"), std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace tovira
