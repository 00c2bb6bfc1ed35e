// tovira-archive in network mode against stand-in services: what it asks, and the one line it
// prints when it cannot go on. The same commands against the real service are its own tests.

#include <gtest/gtest.h>

#include <string>

#include "FakeServer.h"
#include "Wire.h"

namespace tovira {
namespace {

using test::FakeServer;

// The reply is encoded once and captured by value, so the script does not depend on the parameter
// living on. The request is read as one command byte plus the fixed body, and its content is not
// looked at; a client that sends less gets no reply.
FakeServer::Script Authorizer(wire::AuthReply reply) {
    return [bytes = wire::EncodeAuthReply(reply)](platform::Socket& s) {
        std::array<std::uint8_t, 1 + wire::kAuthRequestSize> request{};
        if (s.ReceiveAll(request.data(), request.size())) s.SendAll(bytes.data(), bytes.size());
    };
}

class ArchiveToolNetTest : public ::testing::Test {
  protected:
    // The binary's path is quoted but the arguments are not, so the shell splits them into words.
    // Error output goes through a file into err, which each run replaces; standard output comes
    // back in the result.
    test::RunResult Run(const std::string& arguments) {
        const test::RunResult result =
            test::RunShell(test::Quote(test::BinaryPath("tovira-archive")) + " " + arguments, dir / "stderr");
        err = test::ReadBytes(dir / "stderr");
        return result;
    }

    test::TestRegistry registry;
    test::TempDir dir;
    std::string err;
};

TEST_F(ArchiveToolNetTest, ListsTheDaysOfTheRootsTheServerGave) {
    FakeServer auth(Authorizer({1, {"D:\\Arch"}}));
    std::string pattern;  // read after Stop
    FakeServer directory([&](platform::Socket& s) {
        char command = 0;
        int next = 0;
        // Only 01-02-2024 may be printed. The two dot entries carry the same attribute value 0x10
        // as it does, so the tool has to drop them by name.
        const std::vector<std::pair<std::string, std::uint32_t>> listing = {
            {".", 0x10}, {"..", 0x10}, {"01-02-2024", 0x10}, {"notes.txt", 0x20}};
        // One reply per command byte. 'd' carries a length and a pattern and restarts the listing;
        // 'e' asks for the next entry. 'd' already returns the first entry: here 'd' gives ".",
        // three times 'e' gives "..", "01-02-2024" and "notes.txt", and a fourth 'e' gives the
        // end.
        while (s.ReceiveAll(&command, 1)) {
            bool ok = false;
            if (command == 'd') {
                pattern.resize(static_cast<std::size_t>(test::ReceiveInt(s, ok)));
                if (!ok || !s.ReceiveAll(pattern.data(), pattern.size())) return;
                next = 0;
            } else if (command != 'e') {
                return;
            }
            wire::DirEntry entry;
            std::string reply;
            if (next < static_cast<int>(listing.size())) {
                entry.name = listing[static_cast<std::size_t>(next)].first;
                entry.attributes = listing[static_cast<std::size_t>(next)].second;
                ++next;
                test::PutInt(reply, 1);
            } else {
                // At the end the flag is 0, but an empty entry still follows it, so both kinds of
                // reply have the same layout.
                test::PutInt(reply, 0);
            }
            const auto bytes = wire::EncodeDirEntry(entry);
            if (!test::SendText(s, reply + std::string(bytes.begin(), bytes.end()))) return;
        }
    });
    registry.SetPort("PortAuth", auth.Port());
    registry.SetPort("PortDir", directory.Port());

    const test::RunResult result = Run("days --server 127.0.0.1 --user u --password p");
    EXPECT_EQ(result.status, 0) << err;
    EXPECT_EQ(result.out, "01-02-2024\tD:\\Arch\\01-02-2024\n") << "joined with the server's separator";
    directory.Stop();
    EXPECT_EQ(pattern, "D:\\Arch\\*.*");
}

TEST_F(ArchiveToolNetTest, SaysInOneLineWhyItCannotUseTheServer) {
    struct Case {
        const char* what;
        wire::AuthReply reply;
        std::string options;
        int status;
        std::string says;
    };
    // The first two cases get as far as the server's reply, -1 for a refusal and 0 for no roots,
    // and end with status 1. The third lacks an option and ends with status 2, whatever the server
    // would have said.
    const std::vector<Case> cases = {
        {"refused", {-1, {}}, "--user boss --password hunter2", 1, "refused user 'boss'"},
        {"no roots", {0, {}}, "--user boss --password hunter2", 1, "has no archive root folders"},
        {"no password", {0, {}}, "--user boss", 2, "--server needs --user and --password"},
    };
    for (const Case& c : cases) {
        FakeServer auth(Authorizer(c.reply));
        registry.SetPort("PortAuth", auth.Port());
        const test::RunResult result = Run("days --server 127.0.0.1 " + c.options);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
        // Exactly one line break: neither silence nor a second line of explanation passes.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        EXPECT_EQ(err.find("hunter2"), std::string::npos) << "the password is never printed";
        EXPECT_TRUE(result.out.empty());
    }

    registry.SetPort("PortAuth", 9);  // nothing listens
    EXPECT_EQ(Run("days --server 127.0.0.1 --user boss --password hunter2").status, 1);
    EXPECT_NE(err.find("cannot connect"), std::string::npos) << err;
}

}  // namespace
}  // namespace tovira
