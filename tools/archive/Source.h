#pragma once
// The archive a command works on: --root folders, the registry's roots, or a server.

#include <memory>

#include "Args.h"
#include "engine/ArchiveReader.h"

namespace tovira::tool {

// Options every archive command takes.
inline const std::set<std::string> kSourceOptions = {"root", "server", "user", "password", "cache"};

struct SourceError {
    std::string message;
};

// Builds the reader with its day folders registered; throws SourceError or UsageError.
std::unique_ptr<ArchiveReader> OpenSource(const Args& args);

}  // namespace tovira::tool
