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

bool AviWriter::Configure(AVCodecContext& c, AVDictionary**, AVDictionary**) {
    c.time_base = AVRational{1, rate_};
    c.framerate = AVRational{rate_, 1};
    c.codec_tag = kDivx;
    // Two slices: with the next picture prepared on the caller's thread meanwhile, two keep pace
    // with it; more only add waiting for threads, most of all on a busy machine.
    c.thread_count = kSliceThreads;
    c.thread_type = FF_THREAD_SLICE;
    c.gop_size = kKeyFrameSeconds * rate_;
    c.flags |= AV_CODEC_FLAG_QSCALE;
    c.global_quality = FF_QP2LAMBDA * kQuantizer;
    return true;
}

}  // namespace tovira
