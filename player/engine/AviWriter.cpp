#include "engine/AviWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tovira {
namespace {

constexpr unsigned kDivx = MKTAG('D', 'I', 'V', 'X');
constexpr int kQuantizer = 3;         // constant quality: sharp captions, moderate size
constexpr int kKeyFrameSeconds = 12;  // the encoder decides key frames within this bound
constexpr int kSliceThreads = 2;

}  // namespace

bool AviWriter::EncoderAvailable() {
    return avcodec_find_encoder(AV_CODEC_ID_MPEG4) != nullptr;
}

const AVCodec* AviWriter::FindEncoder() const {
    return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

std::optional<AviWriter::EncoderFacts> AviWriter::Encoder() {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) return std::nullopt;
    return EncoderFacts{encoder->name, encoder->long_name ? encoder->long_name : encoder->name, kQuantizer,
                        kKeyFrameSeconds, kSliceThreads};
}

bool AviWriter::Configure(AVCodecContext& codec, AVDictionary**, AVDictionary**) {
    codec.time_base = AVRational{1, rate_};
    codec.framerate = AVRational{rate_, 1};
    codec.codec_tag = kDivx;
    // Two slices: with the next picture prepared on the caller's thread meanwhile, two keep pace
    // with it; more only add waiting for threads, most of all on a busy machine.
    codec.thread_count = kSliceThreads;
    codec.thread_type = FF_THREAD_SLICE;
    codec.gop_size = kKeyFrameSeconds * rate_;
    codec.flags |= AV_CODEC_FLAG_QSCALE;
    codec.global_quality = FF_QP2LAMBDA * kQuantizer;
    return true;
}

}  // namespace tovira
