#pragma once
// An MP4 file with one H.264 video stream (libx264, 4:2:0) that plays at the speed of the
// recording: each picture's presentation time is its frame number less the first picture's, in
// the archive's own ticks of 40 ms, so stretches without a recorded frame stay jumps of time. The
// index stands at the front of the file, so that a player can start before the whole file is in.

#include <optional>
#include <string>

#include "engine/VideoWriter.h"

namespace tovira {

class Mp4Writer : public VideoWriter {
  public:
    // How much picture detail the file keeps, as libx264's constant rate factor (lower keeps more).
    struct Quality {
        const char* name;
        int rateFactor;
    };
    static constexpr Quality kQualities[] = {{"high", 18}, {"medium", 23}, {"low", 28}};
    static constexpr int kDefaultRateFactor = 23;
    static constexpr const char* kPreset = "veryfast";
    static constexpr int kThreads = 4;

    explicit Mp4Writer(int rateFactor = kDefaultRateFactor)
        : VideoWriter("mp4-encode"), rateFactor_(rateFactor) {}

    // True when libavcodec has libx264.
    static bool EncoderAvailable();
    // What the encoder is and how it is set at `rateFactor`; nullopt when there is no encoder.
    struct EncoderFacts {
        std::string name, longName, preset;
        int rateFactor = 0, keyFrameFrames = 0, threads = 0;
    };
    static std::optional<EncoderFacts> Encoder(int rateFactor);

  protected:
    const char* Muxer() const override { return "mp4"; }
    const AVCodec* FindEncoder() const override;
    bool Configure(AVCodecContext& codec, AVDictionary** codecOptions, AVDictionary** muxerOptions) override;
    std::int64_t Timestamp(std::int64_t index, std::int32_t frame) override;

  private:
    int rateFactor_;
    std::int32_t firstFrame_ = 0;
};

}  // namespace tovira
