#pragma once
// Each camera's picture and decode buffers: the decoded picture with its format and caption, the
// compressed frame it came from, the camera's open video file of the slot and its renderer.
//
// Threads: a camera's buffers change under its lock, which a CameraView holds: its playback
// thread shows frames, the dispatcher and the stepping transitions open and close its file, and
// the window thread steps, marks, draws and copies. The buffers and the renderer are made on the
// window thread (CStorage::PrepareCamera) when the camera is first displayed and kept to the end.
// The counters beside them (frame length, file open, decoded, last shown, dimmed) are atomics
// that are also read without the lock. Each camera's event wakes its playback thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ArchiveFormat.h"
#include "display/VideoDraw.h"
#include "net/RemoteFile.h"
#include "platform/Events.h"

namespace tovira {

struct CameraBuffers {
    static constexpr std::size_t kPictureBytes = 720 * 576 * 3;
    // Frames up to 999,999 bytes are shown, so the compressed-frame buffer holds the largest.
    static constexpr std::size_t kFrameBufferBytes = archive::kMaxFrameLength - 1;

    // Guarded by the camera's lock.
    std::unique_ptr<std::uint8_t[]> picture;  // kPictureBytes
    std::unique_ptr<std::uint8_t[]> frame;    // kFrameBufferBytes, written only as frames are read
    PictureFormat format;
    OverlayInfo overlay;
    // The picture was decoded from the frame now in `frame`, which can decode it at full size again.
    bool pictureFromFrame = false;
    CRemoteFile file;
    std::unique_ptr<CVideoDraw> renderer;

    // Atomics, read also without the lock.
    std::atomic<std::int32_t> frameLength{0};
    std::atomic<int> fileOpen{0};
    std::atomic<int> decoded{0};
    std::atomic<std::int32_t> lastShown{0};
    std::atomic<bool> dimmed{false};  // the picture was last drawn as stale
};

// One camera's buffers under its lock, for as long as the view lives. Before the camera is first
// displayed Picture, FrameBuffer and Renderer are null.
class CameraView {
  public:
    CameraView(std::mutex& lock, CameraBuffers& buffers, int camera)
        : lock_(lock), buffers_(&buffers), camera_(camera) {}

    int Camera() const { return camera_; }
    std::uint8_t* Picture() const { return buffers_->picture.get(); }
    PictureFormat& Format() const { return buffers_->format; }
    OverlayInfo& Overlay() const { return buffers_->overlay; }
    std::uint8_t* FrameBuffer() const { return buffers_->frame.get(); }
    CRemoteFile& VideoFile() const { return buffers_->file; }
    CVideoDraw* Renderer() const { return buffers_->renderer.get(); }
    CameraBuffers& Buffers() const { return *buffers_; }

  private:
    std::unique_lock<std::mutex> lock_;
    CameraBuffers* buffers_;
    int camera_;
};

// A camera's picture copied out of its buffers: `pixels` holds CameraBuffers::kPictureBytes,
// zero past the picture (width x height x bitCount / 8 bytes).
struct PictureCopy {
    PictureFormat format;
    OverlayInfo overlay;
    std::vector<std::uint8_t> pixels;
};

class CameraPictures {
  public:
    static constexpr int kCameras = archive::kCameras;

    CameraPictures();

    static bool Valid(int camera) { return camera >= 0 && camera < kCameras; }

    // Takes the camera's lock (a valid camera) until the view goes.
    CameraView Lock(int camera) { return CameraView(locks_[At(camera)], cameras_[At(camera)], camera); }

    // Without the lock.
    std::int32_t FrameLength(int camera) const { return cameras_[At(camera)].frameLength; }
    void SetFrameLength(int camera, std::int32_t length) { cameras_[At(camera)].frameLength = length; }
    bool IsFileOpen(int camera) const { return cameras_[At(camera)].fileOpen != 0; }
    void SetFileOpen(int camera, bool open) { cameras_[At(camera)].fileOpen = open ? 1 : 0; }
    std::int32_t LastShown(int camera) const { return cameras_[At(camera)].lastShown; }
    void SetLastShown(int camera, std::int32_t frame) { cameras_[At(camera)].lastShown = frame; }
    platform::ManualResetEvent& Event(int camera) { return events_[At(camera)]; }
    const std::uint8_t* GreyPicture() const { return grey_.get(); }

  private:
    static std::size_t At(int camera) { return static_cast<std::size_t>(camera); }

    std::array<CameraBuffers, kCameras> cameras_;
    std::array<std::mutex, kCameras> locks_;
    std::array<platform::ManualResetEvent, kCameras> events_;
    std::unique_ptr<std::uint8_t[]> grey_;
};

}  // namespace tovira
