// A slot's index and video files from arbitrary bytes, searched for motion the way the player and
// tovira-archive search do: every record is read, every picture decoded at reduced scale.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Prompts.h"
#include "engine/MotionSearch.h"
#include "engine/Storage.h"

namespace {

const std::string& Root() {
    static const std::string root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-motion-XXXXXX").string();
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

class Quiet final : public tovira::MotionListener {
public:
    void EventFound(const tovira::MotionEvent&) override {}
    void Progress(double) override {}
    void Finished(const tovira::MotionReport&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes say how much of the rest is the index.
    const std::size_t indexSize = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    const std::string camera = Root() + "/07-04-2005/cam0";
    Write(camera + "/5.idx", data + 2, indexSize);
    Write(camera + "/5.vid", data + 2 + indexSize, size - 2 - indexSize);
    static tovira::ScriptedPrompts prompts;
    static tovira::CStorage* storage = [] {
        auto* made = new tovira::CStorage(prompts, Root());
        made->InitSystem(5, 4, std::vector<std::string> {Root()});
        made->SelectDate("07-04-2005");
        return made;
    }();
    tovira::MotionRequest request;
    request.x = 8;
    request.y = 8;
    request.width = 64;
    request.height = 48;
    request.threads = 1;
    // A part of the slot first, so that a worker starts from the index, then the whole slot.
    for (const std::int32_t first : {5 * 3000 + 40, 0}) {
        request.firstFrame = first;
        Quiet quiet;
        tovira::MotionSearch search(*storage);
        if (search.Start(request, quiet)) search.Wait();
    }
    return 0;
}
