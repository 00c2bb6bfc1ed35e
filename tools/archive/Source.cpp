#include "Source.h"

#include "ArchiveRoots.h"

namespace tovira::tool {

std::unique_ptr<ArchiveReader> OpenSource(const Args& args) {
    if (args.Has("server")) {
        throw SourceError {"network mode is not available in this build"};
    }
    if (args.Has("user") || args.Has("password") || args.Has("cache")) {
        throw UsageError {"--user, --password and --cache belong with --server"};
    }
    std::vector<std::string> roots = args.All("root");
    if (roots.empty()) {
        const archive::RootsResult found = archive::ReadArchiveRoots();
        switch (found.error) {
            case archive::RootsResult::Error::None: break;
            case archive::RootsResult::Error::KeyMissing:
                throw SourceError {"registry key " + CRegistry::KeyFile(CRegistry::kSharedKey) +
                                   " cannot be opened; give --root DIR"};
            case archive::RootsResult::Error::KeyAccessDenied:
                throw SourceError {"registry key " + CRegistry::KeyFile(CRegistry::kSharedKey) + ": access denied"};
            case archive::RootsResult::Error::NoHomeDir1:
                throw SourceError {"registry value HomeDir1 cannot be read; give --root DIR"};
        }
        roots = found.roots;
    }
    auto reader = std::make_unique<ArchiveReader>(std::make_shared<LocalArchiveAccess>());
    reader->SetRoots(std::move(roots));
    return reader;
}

}  // namespace tovira::tool
