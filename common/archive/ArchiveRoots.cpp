/*
 * Opens the shared registry key and collects its HomeDir values as archive roots, or reports why
 * it could not, with the list left empty.
 */
#include "ArchiveRoots.h"

namespace tovira::archive {

RootsResult ReadArchiveRoots() {
    RootsResult result;
    CRegistry key;
    switch (key.Open(CRegistry::kSharedKey)) {
        case CRegistry::Status::Ok:
            break;
        case CRegistry::Status::AccessDenied:
            result.error = RootsResult::Error::KeyAccessDenied;
            return result;
        default:
            result.error = RootsResult::Error::KeyMissing;
            return result;
    }
    std::string value;
    if (key.Query("HomeDir1", kRegistryBufferSize, value) != CRegistry::Status::Ok) {
        result.error = RootsResult::Error::NoHomeDir1;
        return result;
    }
    // A gap does not end the scan: without HomeDir2, HomeDir3 becomes the second root, so
    // positions in `roots` are not value numbers.
    for (int n = 1; n <= kMaxRoots; ++n) {
        if (key.Query("HomeDir" + std::to_string(n), kRegistryBufferSize, value) == CRegistry::Status::Ok &&
            !value.empty()) {
            result.roots.push_back(value);
        }
    }
    return result;
}

}  // namespace tovira::archive
