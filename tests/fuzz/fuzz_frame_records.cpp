// A slot's index and video files from arbitrary bytes, checked the way verify checks an archive:
// every record is read through the file layer and sampled frames are decoded.
#include <cstddef>
#include <cstdint>

#include "FuzzSlot.h"
#include "Verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzzslot::WriteSlot(5, data, size)) return 0;
    tovira::ArchiveReader reader(std::make_shared<tovira::LocalArchiveAccess>());
    reader.SetRoots({fuzzslot::Root()});
    tovira::tool::VerifyOptions options;
    options.sampleEvery = 1;
    tovira::tool::VerifyArchive(reader, options, [](const tovira::tool::Problem&) {});
    return 0;
}
