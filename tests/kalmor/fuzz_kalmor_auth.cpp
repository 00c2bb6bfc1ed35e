// A client's bytes to the discovery and authorization server, decided against a fixed file.cfg.

#include <cstring>

#include "AuthSession.h"
#include "Fakes.h"
#include "Log.h"
#include "PeerLog.h"
#include "ServiceState.h"

namespace {

// The buffer starts zeroed and the strings go in without their terminators, so the zero after each
// one ends it. Lengths are not checked: the arguments must be short literals. An empty password
// copies nothing and leaves its bytes zero.
std::vector<std::uint8_t> Record(const char* user, const char* password, const char* address) {
    std::vector<std::uint8_t> record(tovira::wire::kUserRecordSize, 0);
    std::memcpy(record.data() + 8, user, std::strlen(user));
    std::memcpy(record.data() + 38, password, std::strlen(password));
    std::memcpy(record.data() + 1088, address, std::strlen(address));
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first call and kept for the whole process, so the inputs are decided against
    // the same two users.
    static kalmortest::FakeAuthSources* sources = [] {
        auto* s = new kalmortest::FakeAuthSources;
        std::vector<std::uint8_t> file = Record("alice", "pw", "127.0.0.1");
        const auto second = Record("bob", "", "0.0.0.0");
        file.insert(file.end(), second.begin(), second.end());
        s->userFile = file;
        s->installer = {"inst", "key"};
        s->roots.roots = {"/srv/arc", "/srv/b"};
        return s;
    }();
    static tovira::CLog log;  // not opened: lines are dropped
    // This state, like the authorizer given it, carries over from one input to the next.
    static tovira::kalmor::ServiceState state;
    static tovira::kalmor::PeerLog peerLog(log, {});
    static tovira::kalmor::Authorizer authorizer(*sources, peerLog, state);
    tovira::kalmor::MemoryStream stream({data, size});
    tovira::kalmor::ServeAuthConnection(stream, 0x7F000001, "server", authorizer);
    return 0;
}
