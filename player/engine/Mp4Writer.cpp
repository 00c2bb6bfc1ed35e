/*
 * Sets up H.264 encoding through libavcodec for MP4 files and times their pictures. The encoder is
 * looked up by name, Configure fills the codec context and the option dictionaries, and Timestamp
 * turns archive frame numbers into presentation times. Configure's time base and Timestamp must
 * keep the same unit, the duration of one frame.
 */
#include "engine/Mp4Writer.h"

#include "ArchiveFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tovira {
namespace {

constexpr int kKeyFrameSeconds = 10;  // a player seeks to a key frame at most this far back

}  // namespace

bool Mp4Writer::EncoderAvailable() {
    return avcodec_find_encoder_by_name("libx264") != nullptr;
}

const AVCodec* Mp4Writer::FindEncoder() const {
    return avcodec_find_encoder_by_name("libx264");
}

std::optional<Mp4Writer::EncoderFacts> Mp4Writer::Encoder(int rateFactor) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) return std::nullopt;
    return EncoderFacts{encoder->name,
                        encoder->long_name ? encoder->long_name : encoder->name,
                        kPreset,
                        rateFactor,
                        kKeyFrameSeconds * archive::kFramesPerSecond,
                        kThreads};
}

bool Mp4Writer::Configure(AVCodecContext& codec, AVDictionary** codecOptions, AVDictionary** muxerOptions) {
    codec.time_base = AVRational{1, archive::kFramesPerSecond};
    codec.framerate = AVRational{archive::kFramesPerSecond, 1};
    // 10 seconds at 25 frames a second allow at most 250 pictures from one key frame to the next.
    codec.gop_size = kKeyFrameSeconds * archive::kFramesPerSecond;
    codec.thread_count = kThreads;
    codec.colorspace = AVCOL_SPC_SMPTE170M;  // BT.601, as the JPEG frames are
    return av_dict_set(codecOptions, "preset", kPreset, 0) >= 0 &&
           av_dict_set_int(codecOptions, "crf", rateFactor_, 0) >= 0 &&
           av_dict_set(muxerOptions, "movflags", "+faststart", 0) >= 0;
}

// Index 0 must come first, since it sets the base: frames 1000, 1001 and 1050 get 0, 1 and 50.
std::int64_t Mp4Writer::Timestamp(std::int64_t index, std::int32_t frame) {
    if (index == 0) firstFrame_ = frame;
    return std::int64_t{frame} - firstFrame_;
}

}  // namespace tovira
