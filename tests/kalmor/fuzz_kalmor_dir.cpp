// A client's byte stream to the directory service.

#include "DirSession.h"
#include "FuzzArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The archive is made inside the initializer, so it exists before the guard is built on its
    // root, and just once per process.
    static const tovira::kalmor::PathGuard guard = [] {
        kalmorfuzz::MakeArchive();
        return tovira::kalmor::PathGuard({kalmorfuzz::kRoot});
    }();
    tovira::kalmor::MemoryStream stream({data, size});
    tovira::kalmor::DirSession(stream, guard).Serve();
    return 0;
}
