#pragma once
// One video file with one compressed video stream, written frame by frame: what the export loop
// writes through, whichever file kind the export makes. Each frame's picture is filled in place
// (planar 4:2:0 straight from a decoder, or converted from blue-green-red), may be drawn on, and
// is then compressed. Compression and writing run on the writer's own thread over a few pictures
// in turn, so that the caller prepares the next picture meanwhile. Owns every libav handle it
// acquires; whatever Open left behind on a failure, and the whole file on destruction, is
// released. A kind of file supplies its encoder, its container and each frame's time.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Thread.h"

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;

namespace tovira {

class VideoWriter {
  public:
    enum class Status { Ok, NoEncoder, CreateFile, AddStream, SetFormat };

    virtual ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Creates `path` with a stream of `width` x `height` named `streamName`.
    Status Open(const std::string& path, int width, int height, const std::string& streamName);
    // The next frame's picture: planar 4:2:0 in video range (Y 16-235, chroma 16-240), chroma
    // planes of half the size rounded up.
    struct Picture {
        std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        int strides[3] = {0, 0, 0};
        int width = 0, height = 0;
    };
    // Hands out the next frame's picture to fill (waiting for one the encoder is done with); false
    // when no file is open. The same picture until WritePicture hands it on.
    bool NextPicture(Picture& picture);
    // Fills the next picture from a blue-green-red picture of the open size, rows `stride` bytes
    // apart, top row first.
    bool FromBgr(const std::uint8_t* bgr, int stride);
    // Turns the next picture's samples from the full range (as JPEG keeps them) into video range.
    void FullRangeToVideo();
    // Hands the next picture to the encoder as the recorded frame `frame` (its frame number, which
    // grows from picture to picture). False when no picture was handed out or compressing or
    // writing has failed (noticed a frame or two late).
    bool WritePicture(std::int32_t frame);
    // Flushes the encoder and finishes the file; it stays readable when frames were written.
    bool Close();
    std::int64_t FramesWritten() const { return picturesWritten_; }

  protected:
    explicit VideoWriter(const char* threadName);
    // The container's libavformat name ("avi", "mp4").
    virtual const char* Muxer() const = 0;
    virtual const AVCodec* FindEncoder() const = 0;
    // Sets the encoder's time base, rate and options before it opens; `muxerOptions` go to the
    // container's header. False when an option is refused.
    virtual bool Configure(AVCodecContext& codec, AVDictionary** codecOptions,
                           AVDictionary** muxerOptions) = 0;
    // The time of the `index`th picture of the file, recorded as frame `frame`, in the encoder's
    // time base.
    virtual std::int64_t Timestamp(std::int64_t index, std::int32_t frame) = 0;

  private:
    struct Handles;
    bool Drain();
    void EncodeLoop();
    const char* threadName_;
    std::unique_ptr<Handles> handles_;
    // Touched by the caller's thread only.
    std::int64_t picturesWritten_ = 0;
    bool open_ = false;
    int handedOut_ = -1;  // the picture handed out by NextPicture, -1 for none

    // The pictures in turn: guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable picturesChanged_;
    std::vector<int> freePictures_;   // ready to be filled
    std::deque<int> queuedPictures_;  // handed to the encoder, in order
    bool closing_ = false;            // no more pictures come
    bool failed_ = false;             // compressing or writing failed
    platform::Thread encoderThread_;  // the libav handles are its own while it runs
};

}  // namespace tovira
