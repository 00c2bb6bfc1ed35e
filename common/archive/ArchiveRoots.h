#pragma once
// The archive roots of this machine: the shared key's values HomeDir1 to HomeDir254.

#include <string>
#include <vector>

#include "Registry.h"

namespace tovira::archive {

constexpr int kMaxRoots = 254;
// Values are read as into the recorder's 255-byte buffers.
constexpr std::size_t kRegistryBufferSize = 255;

struct RootsResult {
    enum class Error { None, KeyMissing, KeyAccessDenied, NoHomeDir1 };
    Error error = Error::None;
    std::vector<std::string> roots;  // in the order of the values' numbers, empty values left out
};

// HomeDir1 must be readable; each other value that exists and is not empty is the next root.
RootsResult ReadArchiveRoots();

}  // namespace tovira::archive
