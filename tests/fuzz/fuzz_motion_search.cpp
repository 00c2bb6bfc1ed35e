// A slot's index and video files from arbitrary bytes, searched for motion the way the player and
// tovira-archive search do: every record is read, every picture decoded at reduced scale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSlot.h"
#include "Prompts.h"
#include "engine/MotionSearch.h"
#include "engine/Storage.h"

namespace {

class Quiet final : public tovira::MotionListener {
public:
    void EventFound(const tovira::MotionEvent&) override {}
    void Progress(double) override {}
    void Finished(const tovira::MotionReport&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzzslot::WriteSlot(5, data, size)) return 0;
    static tovira::ScriptedPrompts prompts;
    static tovira::CStorage* storage = [] {
        auto* made = new tovira::CStorage(prompts, fuzzslot::Root());
        made->InitSystem(5, 4, std::vector<std::string> {fuzzslot::Root()});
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
