#pragma once
// An AVI file with one MPEG-4 Part 2 video stream (FourCC DIVX) at a steady rate: every picture
// shows for the same time, whatever frames were recorded between.

#include <optional>
#include <string>

#include "engine/VideoWriter.h"

namespace tovira {

class AviWriter : public VideoWriter {
  public:
    // `rate` frames a second (scale 1).
    explicit AviWriter(int rate) : VideoWriter("avi-encode"), rate_(rate) {}

    // True when libavcodec has an MPEG-4 Part 2 encoder.
    static bool EncoderAvailable();
    // What the encoder is and how it is set; nullopt when there is no encoder.
    struct EncoderFacts {
        std::string name, longName;
        int quantizer = 0, keyFrameSeconds = 0, sliceThreads = 0;
    };
    static std::optional<EncoderFacts> Encoder();

  protected:
    const char* Muxer() const override { return "avi"; }
    const AVCodec* FindEncoder() const override;
    bool Configure(AVCodecContext& codec, AVDictionary** codecOptions, AVDictionary** muxerOptions) override;
    std::int64_t Timestamp(std::int64_t index, std::int32_t) override { return index; }

  private:
    int rate_;
};

}  // namespace tovira
