// A slot's index and video files from arbitrary bytes, checked the way verify checks an archive:
// every record is read through the file layer and sampled frames are decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Verify.h"

namespace {

const std::string& Root() {
    static const std::string root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-archive-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::filesystem::create_directories(pattern + "/07-04-2005/cam0");
        return pattern;
    }();
    return root;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes say how much of the rest is the index.
    const std::size_t indexSize = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    const std::string camera = Root() + "/07-04-2005/cam0";
    Write(camera + "/5.idx", data + 2, indexSize);
    Write(camera + "/5.vid", data + 2 + indexSize, size - 2 - indexSize);
    tovira::ArchiveReader reader(std::make_shared<tovira::LocalArchiveAccess>());
    reader.SetRoots({Root()});
    tovira::tool::VerifyOptions options;
    options.sampleEvery = 1;
    tovira::tool::VerifyArchive(reader, options, [](const tovira::tool::Problem&) {});
    return 0;
}
