// The export manifest's reading of outside input, and the signing key kept in the player's home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TestSupport.h"
#include "engine/ExportManifest.h"
#include "signing/ExportSigning.h"

namespace tovira {
namespace {

// The parentheses matter: with braces this would be a string of two characters instead of 64 times
// the letter a, the length of a SHA-256 digest in hex.
const std::string kDigest(64, 'a');

// A manifest that parses as it stands, with values at the edges of their ranges. The refusal test
// spoils one part of its text at a time, so changing a value here can leave a pattern there
// without a match.
ExportManifest Sample() {
    ExportManifest m = NewManifest("tovira");
    m.roots = {"/srv/archive"};
    m.day = "07-04-2005";
    ExportedCamera c;
    c.number = 19;
    c.name = "Вход";
    c.ranges = {{0, 86399}};
    c.firstFrame = 5;
    // The last frame of a day at 25 frames a second: 86400 * 25 - 1.
    c.lastFrame = 2159999;
    c.frames = 2;
    c.partial = true;
    c.file = "07-04-2005_cam19_000000070420005_partial.avi";
    c.size = 9007199254740992ull;  // the largest size JSON carries exactly
    c.sha256 = kDigest;
    c.sources = {{"07-04-2005/cam19/0.vid", 0, kDigest}};
    m.cameras = {c};
    return m;
}

TEST(ExportManifest, WhatIsWrittenIsReadBack) {
    const ExportManifest m = Sample();
    std::string error;
    const auto read = ExportManifest::Parse(m.ToJson(), error);
    ASSERT_TRUE(read) << error;
    // Equal texts show that reading loses nothing that is written. A value already spoilt in
    // writing would pass this, so the name and the size are also compared with the literals.
    EXPECT_EQ(read->ToJson(), m.ToJson());
    EXPECT_EQ(read->cameras[0].name, "Вход");
    EXPECT_EQ(read->cameras[0].size, 9007199254740992ull);
    // 2159999 / 25 is 86399 seconds with 24 frames over; the part after the dot counts frames, not
    // hundredths.
    EXPECT_EQ(FrameTimeText(read->cameras[0].lastFrame), "23:59:59.24");
    EXPECT_FALSE(read->exportedUtc.empty());
    EXPECT_FALSE(read->exportedLocal.empty());
}

// A manifest comes with the export from outside: anything that would reach beyond the export
// folder or the archive roots, or that is not what the program writes, is refused.
TEST(ExportManifest, UnsafeOrMalformedManifestsAreRefused) {
    const std::string good = Sample().ToJson();
    // Replaces the first match only. A pattern that is not found fails the test here, as the
    // unchanged text would still be a good manifest.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The quotes are part of the pattern, so the whole JSON value is swapped.
    const std::string file = "\"07-04-2005_cam19_000000070420005_partial.avi\"";
    const std::string source = "\"07-04-2005/cam19/0.vid\"";
    // Each case differs from the good text in one respect, so a refusal points at that rule. The
    // size patterns hit the source's 0, since the camera's size starts with 9. Frame time
    // 23:59:59.25 would be frame 2160000, one past the day.
    const std::pair<const char*, std::string> cases[] = {
        {"a file name climbing out", with(file, "\"../x.avi\"")},
        {"a file name with a folder", with(file, "\"a/x.avi\"")},
        {"an absolute source", with(source, "\"/etc/passwd\"")},
        {"a source climbing out", with(source, "\"07-04-2005/../../etc/passwd\"")},
        {"a source with an empty name", with(source, "\"07-04-2005//0.vid\"")},
        {"a source with a backslash", with(source, "\"07-04-2005\\\\cam19\\\\0.vid\"")},
        {"a digest that is not one", with("\"" + kDigest + "\"", "\"" + std::string(63, 'a') + "\"")},
        {"a negative size", with("\"size\": 0", "\"size\": -1")},
        {"a fractional size", with("\"size\": 0", "\"size\": 0.5")},
        {"a camera out of range", with("\"number\": 19", "\"number\": 20")},
        {"a range end that is no time", with("\"to\": \"23:59:59\"", "\"to\": \"-1:00:00\"")},
        {"a frame time past the day's frames", with("\"23:59:59.24\"", "\"23:59:59.25\"")},
        {"partial not a truth value", with("\"partial\": true", "\"partial\": 1")},
        {"another format", with("tovira-export/1", "tovira-export/2")},
        {"not JSON", good.substr(0, good.size() / 2)},
        {"not an object", "[1, 2]"},
        {"empty", ""},
    };
    for (const auto& [what, text] : cases) {
        // A fresh string for each case, so that a message left by an earlier one cannot pass for
        // this one's.
        std::string error;
        EXPECT_FALSE(ExportManifest::Parse(text, error)) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
}

TEST(ExportSigning, TheKeyIsMadeOnceReadableByItsOwnerOnlyAndSigns) {
    test::TempDir home;
    std::string error;
    const auto key = signing::SigningKey::OpenOrCreate(home.str(), error);
    ASSERT_TRUE(key) << error;
    const std::string path = home / signing::SigningKey::kRelativePath;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type, which st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home / "keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Opened again, opened by others: the same key; a key file others may read is closed again.
    ::chmod(path.c_str(), 0644);
    const auto again = signing::SigningKey::OpenOrCreate(home.str(), error);
    ASSERT_TRUE(again) << error;
    // The same public key shows that the stored key was loaded and no new one made over it.
    EXPECT_EQ(again->Public(), key->Public());
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string signature = key->Sign("message");
    EXPECT_TRUE(signing::Verify(key->Public(), "message", signature));
    EXPECT_FALSE(signing::Verify(key->Public(), "messagE", signature));
    // Text that cannot be decoded must count as a failed check, just like a wrong signature.
    EXPECT_FALSE(signing::Verify(key->Public(), "message", "not base64"));
    const auto text = signing::PublicKeyText(key->Public());
    EXPECT_EQ(signing::ParsePublicKey(text), key->Public());
    EXPECT_FALSE(signing::ParsePublicKey(text.substr(0, text.size() - 3)));
    // All that follows the first space is unchanged, so it is the leading word alone that gets
    // this refused.
    EXPECT_FALSE(signing::ParsePublicKey("ssh-ed25519 " + text.substr(text.find(' ') + 1)));
    // 79 characters, as sixteen groups of four with fifteen separators between them.
    EXPECT_EQ(signing::Fingerprint(key->Public()).size(), 16u * 4 + 15);

    // A damaged key is refused, never replaced: exports signed with it must stay checkable.
    test::WriteBytes(path, test::ReadBytes(path).substr(0, 63) + "x");
    EXPECT_FALSE(signing::SigningKey::OpenOrCreate(home.str(), error));
    // The message is checked too, so that a failure for some other reason, such as a file that
    // cannot be opened, does not pass as this one.
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_EQ(test::ReadBytes(path).size(), 64u);
}

}  // namespace
}  // namespace tovira
