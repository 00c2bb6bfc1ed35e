#include "engine/VideoWriter.h"

#include <array>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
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
// Options handed to libav; whatever it left unused is freed with them.
struct Options {
    AVDictionary* codec = nullptr;
    AVDictionary* muxer = nullptr;
    ~Options() {
        av_dict_free(&codec);
        av_dict_free(&muxer);
    }
};

// Pictures in turn: one being filled, one being compressed, and room for the encoder to keep a
// reference to the one before without the filler waiting.
constexpr int kPictures = 4;

// 16 + round(v x span / 255) for every byte of a row: span 219 for luma, 224 for chroma (BT.601
// full range to video range). Everything stays within 16 bits (x / 255 is (x + (x >> 8) + 1) >> 8,
// exact for these values), so the loop vectorizes into 16-bit lanes.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]]
#endif
void ToVideoRange(std::uint8_t* row, int width, std::uint16_t span) {
    for (int x = 0; x < width; ++x) {
        const auto t = static_cast<std::uint16_t>(row[x] * span + 127);
        row[x] = static_cast<std::uint8_t>(16 + ((t + (t >> 8) + 1) >> 8));
    }
}

constexpr std::uint16_t kLumaSpan = 219, kChromaSpan = 224;

}  // namespace

struct VideoWriter::Handles {
    std::unique_ptr<AVFormatContext, FormatDeleter> format;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec;
    std::array<std::unique_ptr<AVFrame, FrameDeleter>, kPictures> frames;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    // Colour conversion only (blue-green-red to planar 4:2:0) at the same size: the picture is
    // already scaled by the caller's own rule.
    std::unique_ptr<SwsContext, SwsDeleter> convert;
    AVStream* stream = nullptr;
};

VideoWriter::VideoWriter(const char* threadName) : threadName_(threadName), h_(std::make_unique<Handles>()) {}

VideoWriter::~VideoWriter() {
    Close();
}

VideoWriter::Status VideoWriter::Open(const std::string& path, int width, int height,
                                      const std::string& streamName) {
    Close();
    h_ = std::make_unique<Handles>();
    // Encoders report their settings and statistics on stderr unless told otherwise.
    if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
    const AVCodec* encoder = FindEncoder();
    if (!encoder) return Status::NoEncoder;

    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, Muxer(), path.c_str()) < 0 || !format) {
        return Status::CreateFile;
    }
    h_->format.reset(format);
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Status::CreateFile;

    h_->stream = avformat_new_stream(format, nullptr);
    h_->codec.reset(avcodec_alloc_context3(encoder));
    h_->packet.reset(av_packet_alloc());
    if (!h_->stream || !h_->codec || !h_->packet) return Status::AddStream;
    AVCodecContext* c = h_->codec.get();
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->color_range = AVCOL_RANGE_MPEG;
    Options options;
    if (!Configure(*c, &options.codec, &options.muxer)) return Status::AddStream;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, encoder, &options.codec) < 0) return Status::AddStream;
    h_->stream->time_base = c->time_base;
    h_->stream->avg_frame_rate = c->framerate;
    if (av_dict_set(&h_->stream->metadata, "title", streamName.c_str(), 0) < 0) return Status::AddStream;

    if (avcodec_parameters_from_context(h_->stream->codecpar, c) < 0) return Status::SetFormat;
    for (auto& frame : h_->frames) {
        frame.reset(av_frame_alloc());
        if (!frame) return Status::SetFormat;
        frame->format = c->pix_fmt;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame.get(), 0) < 0) return Status::SetFormat;
    }
    h_->convert.reset(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_POINT, nullptr, nullptr, nullptr));
    if (!h_->convert) return Status::SetFormat;
    if (avformat_write_header(format, &options.muxer) < 0) return Status::SetFormat;
    frames_ = 0;
    current_ = -1;
    {
        std::lock_guard lock(mutex_);
        free_.clear();
        for (int i = kPictures; i-- > 0;) free_.push_back(i);
        queued_.clear();
        closing_ = false;
        failed_ = false;
    }
    encoder_ = platform::Thread(threadName_, [this] { EncodeLoop(); });
    open_ = true;
    return Status::Ok;
}

bool VideoWriter::Drain() {
    AVPacket* p = h_->packet.get();
    for (;;) {
        const int got = avcodec_receive_packet(h_->codec.get(), p);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // A frame lasts until the next one; the last one a tick of the time base.
        if (p->duration == 0) p->duration = 1;
        av_packet_rescale_ts(p, h_->codec->time_base, h_->stream->time_base);
        p->stream_index = h_->stream->index;
        const int written = av_interleaved_write_frame(h_->format.get(), p);
        av_packet_unref(p);
        if (written < 0) return false;
    }
}

// On the encoder thread: compresses the queued pictures in order and gives each back.
void VideoWriter::EncodeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queued_.empty() || closing_; });
        if (queued_.empty()) return;
        const int i = queued_.front();
        queued_.pop_front();
        const bool skip = failed_;  // after a failure the file is given up: pictures only go back
        lock.unlock();
        const bool ok = skip || (avcodec_send_frame(h_->codec.get(),
                                                    h_->frames[static_cast<std::size_t>(i)].get()) >= 0 &&
                                 Drain());
        lock.lock();
        if (!ok) failed_ = true;
        free_.push_back(i);
        changed_.notify_all();
    }
}

bool VideoWriter::NextPicture(Picture& picture) {
    if (!open_) return false;
    if (current_ < 0) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty(); });
        current_ = free_.back();
        free_.pop_back();
        // Copies only while the encoder still holds a reference to this picture.
        if (av_frame_make_writable(h_->frames[static_cast<std::size_t>(current_)].get()) < 0) {
            free_.push_back(current_);
            current_ = -1;
            return false;
        }
    }
    const AVFrame* f = h_->frames[static_cast<std::size_t>(current_)].get();
    for (int i = 0; i < 3; ++i) {
        picture.planes[i] = f->data[i];
        picture.strides[i] = f->linesize[i];
    }
    picture.width = f->width;
    picture.height = f->height;
    return true;
}

bool VideoWriter::FromBgr(const std::uint8_t* bgr, int stride) {
    Picture picture;
    if (!NextPicture(picture)) return false;
    const std::uint8_t* const source[1] = {bgr};
    const int sourceStride[1] = {stride};
    sws_scale(h_->convert.get(), source, sourceStride, 0, picture.height, picture.planes, picture.strides);
    return true;
}

void VideoWriter::FullRangeToVideo() {
    Picture picture;
    if (!NextPicture(picture)) return;
    for (int i = 0; i < 3; ++i) {
        const int width = i == 0 ? picture.width : (picture.width + 1) / 2;
        const int height = i == 0 ? picture.height : (picture.height + 1) / 2;
        for (int y = 0; y < height; ++y) {
            ToVideoRange(picture.planes[i] + static_cast<std::ptrdiff_t>(y) * picture.strides[i], width,
                         i == 0 ? kLumaSpan : kChromaSpan);
        }
    }
}

bool VideoWriter::WritePicture(std::int32_t frame) {
    if (!open_ || current_ < 0) return false;
    AVFrame* picture = h_->frames[static_cast<std::size_t>(current_)].get();
    picture->pts = Timestamp(frames_, frame);
    // With a constant quantizer the encoder takes each frame's own quality, not the context's.
    picture->quality = h_->codec->global_quality;
    std::lock_guard lock(mutex_);
    if (failed_) return false;
    queued_.push_back(current_);
    current_ = -1;
    ++frames_;
    changed_.notify_all();
    return true;
}

bool VideoWriter::Close() {
    if (!open_) {
        encoder_.Join();
        h_ = std::make_unique<Handles>();  // whatever a failed Open acquired
        return true;
    }
    open_ = false;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    encoder_.Join();  // every queued picture is compressed first
    bool ok = !failed_;
    ok = avcodec_send_frame(h_->codec.get(), nullptr) >= 0 && Drain() && ok;
    ok = av_write_trailer(h_->format.get()) >= 0 && ok;
    h_ = std::make_unique<Handles>();
    return ok;
}

}  // namespace tovira
