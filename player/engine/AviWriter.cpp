#include "engine/AviWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace tovira {
namespace {

struct FormatDeleter {
    void operator()(AVFormatContext* f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

constexpr unsigned kDivx = MKTAG('D', 'I', 'V', 'X');
constexpr int kQuantizer = 3;         // constant quality: sharp captions, moderate size
constexpr int kKeyFrameSeconds = 12;  // the encoder decides key frames within this bound

}  // namespace

struct AviWriter::Handles {
    std::unique_ptr<AVFormatContext, FormatDeleter> format;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    // Colour conversion only (blue-green-red to planar 4:2:0) at the same size: the picture is
    // already scaled by the caller's own rule.
    std::unique_ptr<SwsContext, SwsDeleter> convert;
    AVStream* stream = nullptr;
};

AviWriter::AviWriter() : h_(std::make_unique<Handles>()) {}

AviWriter::~AviWriter() { Close(); }

bool AviWriter::EncoderAvailable() { return avcodec_find_encoder(AV_CODEC_ID_MPEG4) != nullptr; }

std::string AviWriter::EncoderSettings() {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) return {};
    return std::string(encoder->long_name ? encoder->long_name : encoder->name) + " (" + encoder->name +
           "), FourCC DIVX\nConstant quantizer " + std::to_string(kQuantizer) + "\nKey frame at least every " +
           std::to_string(kKeyFrameSeconds) + " s\nPictures 4:2:0, slice threads";
}

AviWriter::Status AviWriter::Open(const std::string& path, int width, int height, int rate,
                                  const std::string& streamName) {
    Close();
    h_ = std::make_unique<Handles>();
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) return Status::NoEncoder;

    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "avi", path.c_str()) < 0 || !format) {
        return Status::CreateFile;
    }
    h_->format.reset(format);
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Status::CreateFile;

    h_->stream = avformat_new_stream(format, nullptr);
    h_->codec.reset(avcodec_alloc_context3(encoder));
    h_->frame.reset(av_frame_alloc());
    h_->packet.reset(av_packet_alloc());
    if (!h_->stream || !h_->codec || !h_->frame || !h_->packet) return Status::AddStream;
    AVCodecContext* c = h_->codec.get();
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational {1, rate};
    c->framerate = AVRational {rate, 1};
    c->codec_tag = kDivx;
    c->thread_count = 0;  // slice threads of the encoder, as many as the machine has
    c->thread_type = FF_THREAD_SLICE;
    c->gop_size = kKeyFrameSeconds * rate;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * kQuantizer;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, encoder, nullptr) < 0) return Status::AddStream;
    h_->stream->time_base = c->time_base;
    h_->stream->avg_frame_rate = c->framerate;
    if (av_dict_set(&h_->stream->metadata, "title", streamName.c_str(), 0) < 0) return Status::AddStream;

    if (avcodec_parameters_from_context(h_->stream->codecpar, c) < 0) return Status::SetFormat;
    h_->stream->codecpar->codec_tag = kDivx;
    AVFrame* f = h_->frame.get();
    f->format = c->pix_fmt;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) return Status::SetFormat;
    h_->convert.reset(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_POINT, nullptr, nullptr, nullptr));
    if (!h_->convert) return Status::SetFormat;
    if (avformat_write_header(format, nullptr) < 0) return Status::SetFormat;
    frames_ = 0;
    open_ = true;
    return Status::Ok;
}

bool AviWriter::Drain(bool flushing) {
    AVPacket* p = h_->packet.get();
    for (;;) {
        const int got = avcodec_receive_packet(h_->codec.get(), p);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        av_packet_rescale_ts(p, h_->codec->time_base, h_->stream->time_base);
        p->stream_index = h_->stream->index;
        const int written = av_interleaved_write_frame(h_->format.get(), p);
        av_packet_unref(p);
        if (written < 0) return false;
        if (flushing) continue;
    }
}

bool AviWriter::Write(const std::uint8_t* bgr, int stride) {
    if (!open_) return false;
    AVFrame* f = h_->frame.get();
    if (av_frame_make_writable(f) < 0) return false;
    const std::uint8_t* const source[1] = {bgr};
    const int sourceStride[1] = {stride};
    sws_scale(h_->convert.get(), source, sourceStride, 0, f->height, f->data, f->linesize);
    f->pts = frames_;
    if (avcodec_send_frame(h_->codec.get(), f) < 0) return false;
    ++frames_;
    return Drain(false);
}

bool AviWriter::Close() {
    if (!open_) {
        h_ = std::make_unique<Handles>();  // whatever a failed Open acquired
        return true;
    }
    open_ = false;
    bool ok = avcodec_send_frame(h_->codec.get(), nullptr) >= 0 && Drain(true);
    ok = av_write_trailer(h_->format.get()) >= 0 && ok;
    h_ = std::make_unique<Handles>();
    return ok;
}

}  // namespace tovira
