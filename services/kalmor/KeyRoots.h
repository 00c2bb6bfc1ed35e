#pragma once
// The archive roots of the shared key, kept between connections: read again only when the key's
// file is another one (a write renames a new file into place) or its size or time changed, so a
// changed setting still holds for the next connection.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveRoots.h"

namespace tovira::kalmor {

class KeyRoots {
  public:
    using Reader = std::function<archive::RootsResult()>;
    explicit KeyRoots(Reader read = archive::ReadArchiveRoots);

    std::vector<std::string> Roots();

  private:
    struct Stamp {
        bool exists = false;
        unsigned long long device = 0, inode = 0;
        long long size = 0, modifiedNs = 0, changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const std::string& path);

    const Reader read_;
    std::mutex mutex_;
    // Guarded by mutex_: the key file's stamp when the roots were read, and the roots.
    std::optional<Stamp> stamp_;
    std::string keyFile_;
    std::vector<std::string> roots_;
};

}  // namespace tovira::kalmor
