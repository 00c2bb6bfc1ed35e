#pragma once
// Small archives written at test time in the recorder's format.

#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "DemoArchive.h"
#include "display/Jpeg.h"

namespace tovira::test {

// A 16 x 16 JPEG of one colour.
inline std::vector<std::uint8_t> TinyJpeg(std::uint8_t shade = 128) {
    std::vector<std::uint8_t> pixels(16 * 16 * 3, shade), out(16 * 16 * 3 * 4);
    int length = 0;
    // The codec's declared capacity is width*height*channels; 16x16 at quality 10 fits it.
    CJpeg::Encode(pixels.data(), 16, 16, 3, 10, out.data(), 1, length);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// `count` frames from the start of `slot`, one a second.
inline std::vector<demo::StoredFrame> SlotFrames(int slot, int count) {
    std::vector<demo::StoredFrame> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back({archive::FirstFrameOfSlot(slot) + i * archive::kFramesPerSecond,
                          TinyJpeg(static_cast<std::uint8_t>(40 + i))});
    }
    return frames;
}

inline void WriteTestSlot(const std::string& day, int camera, int slot, int count = 3) {
    demo::WriteSlot(day, camera, slot, SlotFrames(slot, count));
}

}  // namespace tovira::test
