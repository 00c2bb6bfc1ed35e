#pragma once
// One AVI file with one MPEG-4 Part 2 video stream (FourCC DIVX), written frame by frame. Each
// frame's picture is filled in place (planar 4:2:0 straight from a decoder, or converted from
// blue-green-red), may be drawn on, and is then compressed. Compression and writing run on the
// writer's own "avi-encode" thread over a few pictures in turn, so that the caller prepares the
// next picture meanwhile. Owns every libav handle it acquires; whatever Open left behind on a
// failure, and the whole file on destruction, is released.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Thread.h"

namespace tovira {

class AviWriter {
  public:
    enum class Status { Ok, NoEncoder, CreateFile, AddStream, SetFormat };

    AviWriter();
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // True when libavcodec has an MPEG-4 Part 2 encoder.
    static bool EncoderAvailable();
    // What the encoder is and how it is set; nullopt when there is no encoder.
    struct EncoderFacts {
        std::string name, longName;
        int quantizer = 0, keyFrameSeconds = 0, sliceThreads = 0;
    };
    static std::optional<EncoderFacts> Encoder();

    // Creates `path` with a stream of `width` x `height` at `rate` frames per second (scale 1)
    // named `streamName`.
    Status Open(const std::string& path, int width, int height, int rate, const std::string& streamName);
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
    // Hands the next picture to the encoder. False when no picture was handed out or compressing
    // or writing has failed (noticed a frame or two late).
    bool WritePicture();
    // FromBgr, then WritePicture.
    bool Write(const std::uint8_t* bgr, int stride) { return FromBgr(bgr, stride) && WritePicture(); }
    // Flushes the encoder and writes the index; the file stays readable when frames were written.
    bool Close();
    std::int64_t FramesWritten() const { return frames_; }

  private:
    struct Handles;
    bool Drain(bool flushing);
    void EncodeLoop();
    std::unique_ptr<Handles> h_;
    // Touched by the caller's thread only.
    std::int64_t frames_ = 0;
    bool open_ = false;
    int current_ = -1;  // the picture handed out by NextPicture, -1 for none

    // The pictures in turn: guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> free_;     // ready to be filled
    std::deque<int> queued_;    // handed to the encoder, in order
    bool closing_ = false;      // no more pictures come
    bool failed_ = false;       // compressing or writing failed
    platform::Thread encoder_;  // the libav handles are its own while it runs
};

}  // namespace tovira
