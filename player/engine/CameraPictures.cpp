// CameraPictures: the cameras' buffers and locks.

#include "engine/CameraPictures.h"

#include <algorithm>

namespace tovira {

CameraPictures::CameraPictures() : grey_(std::make_unique<std::uint8_t[]>(CameraBuffers::kPictureBytes)) {
    std::fill_n(grey_.get(), CameraBuffers::kPictureBytes, 0x7F);
}

}  // namespace tovira
