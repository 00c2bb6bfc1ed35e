#pragma once
// Checks an archive for damage: every slot of every day folder, or of one date's folders.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/ArchiveReader.h"

namespace tovira::tool {

class SlotFiles;

struct Problem {
    std::string file;
    std::int64_t offset = 0;
    std::string what;
};

struct VerifyOptions {
    std::optional<std::string> date;  // all day folders when empty
    int sampleEvery = 100;            // decode every Nth frame of a slot; 0 decodes none
    SlotFiles* files = nullptr;       // opens whole slots; without, straight from the archive
};

struct VerifyTotals {
    std::uint64_t slots = 0;
    std::uint64_t frames = 0;
    std::uint64_t problems = 0;
};

VerifyTotals VerifyArchive(ArchiveReader& reader, const VerifyOptions& options,
                           const std::function<void(const Problem&)>& report);

}  // namespace tovira::tool
