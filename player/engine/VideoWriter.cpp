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

VideoWriter::VideoWriter(const char* threadName)
    : threadName_(threadName), handles_(std::make_unique<Handles>()) {}

VideoWriter::~VideoWriter() {
    Close();
}

VideoWriter::Status VideoWriter::Open(const std::string& path, int width, int height,
                                      const std::string& streamName) {
    Close();
    handles_ = std::make_unique<Handles>();
    // Encoders report their settings and statistics on stderr unless told otherwise.
    if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
    const AVCodec* encoder = FindEncoder();
    if (!encoder) return Status::NoEncoder;

    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, Muxer(), path.c_str()) < 0 || !format) {
        return Status::CreateFile;
    }
    handles_->format.reset(format);
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Status::CreateFile;

    handles_->stream = avformat_new_stream(format, nullptr);
    handles_->codec.reset(avcodec_alloc_context3(encoder));
    handles_->packet.reset(av_packet_alloc());
    if (!handles_->stream || !handles_->codec || !handles_->packet) return Status::AddStream;
    AVCodecContext* codec = handles_->codec.get();
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->color_range = AVCOL_RANGE_MPEG;
    Options options;
    if (!Configure(*codec, &options.codec, &options.muxer)) return Status::AddStream;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, encoder, &options.codec) < 0) return Status::AddStream;
    handles_->stream->time_base = codec->time_base;
    handles_->stream->avg_frame_rate = codec->framerate;
    if (av_dict_set(&handles_->stream->metadata, "title", streamName.c_str(), 0) < 0) {
        return Status::AddStream;
    }

    if (avcodec_parameters_from_context(handles_->stream->codecpar, codec) < 0) return Status::SetFormat;
    for (auto& frame : handles_->frames) {
        frame.reset(av_frame_alloc());
        if (!frame) return Status::SetFormat;
        frame->format = codec->pix_fmt;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame.get(), 0) < 0) return Status::SetFormat;
    }
    handles_->convert.reset(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P,
                                           SWS_POINT, nullptr, nullptr, nullptr));
    if (!handles_->convert) return Status::SetFormat;
    if (avformat_write_header(format, &options.muxer) < 0) return Status::SetFormat;
    picturesWritten_ = 0;
    handedOut_ = -1;
    {
        std::lock_guard lock(mutex_);
        freePictures_.clear();
        for (int i = kPictures; i-- > 0;) freePictures_.push_back(i);
        queuedPictures_.clear();
        closing_ = false;
        failed_ = false;
    }
    encoderThread_ = platform::Thread(threadName_, [this] { EncodeLoop(); });
    open_ = true;
    return Status::Ok;
}

bool VideoWriter::Drain() {
    AVPacket* packet = handles_->packet.get();
    for (;;) {
        const int received = avcodec_receive_packet(handles_->codec.get(), packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
        if (received < 0) return false;
        // A frame lasts until the next one; the last one a tick of the time base.
        if (packet->duration == 0) packet->duration = 1;
        av_packet_rescale_ts(packet, handles_->codec->time_base, handles_->stream->time_base);
        packet->stream_index = handles_->stream->index;
        const int written = av_interleaved_write_frame(handles_->format.get(), packet);
        av_packet_unref(packet);
        if (written < 0) return false;
    }
}

// On the encoder thread: compresses the queued pictures in order and gives each back.
void VideoWriter::EncodeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        picturesChanged_.wait(lock, [&] { return !queuedPictures_.empty() || closing_; });
        if (queuedPictures_.empty()) return;
        const int picture = queuedPictures_.front();
        queuedPictures_.pop_front();
        const bool givenUp = failed_;  // after a failure the file is given up: pictures only go back
        lock.unlock();
        const AVFrame* frame = handles_->frames[static_cast<std::size_t>(picture)].get();
        const bool ok = givenUp || (avcodec_send_frame(handles_->codec.get(), frame) >= 0 && Drain());
        lock.lock();
        if (!ok) failed_ = true;
        freePictures_.push_back(picture);
        picturesChanged_.notify_all();
    }
}

bool VideoWriter::NextPicture(Picture& picture) {
    if (!open_) return false;
    if (handedOut_ < 0) {
        std::unique_lock lock(mutex_);
        picturesChanged_.wait(lock, [&] { return !freePictures_.empty(); });
        handedOut_ = freePictures_.back();
        freePictures_.pop_back();
        // Copies only while the encoder still holds a reference to this picture.
        if (av_frame_make_writable(handles_->frames[static_cast<std::size_t>(handedOut_)].get()) < 0) {
            freePictures_.push_back(handedOut_);
            handedOut_ = -1;
            return false;
        }
    }
    const AVFrame* frame = handles_->frames[static_cast<std::size_t>(handedOut_)].get();
    for (int i = 0; i < 3; ++i) {
        picture.planes[i] = frame->data[i];
        picture.strides[i] = frame->linesize[i];
    }
    picture.width = frame->width;
    picture.height = frame->height;
    return true;
}

bool VideoWriter::FromBgr(const std::uint8_t* bgr, int stride) {
    Picture picture;
    if (!NextPicture(picture)) return false;
    const std::uint8_t* const source[1] = {bgr};
    const int sourceStride[1] = {stride};
    sws_scale(handles_->convert.get(), source, sourceStride, 0, picture.height, picture.planes,
              picture.strides);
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
    if (!open_ || handedOut_ < 0) return false;
    AVFrame* picture = handles_->frames[static_cast<std::size_t>(handedOut_)].get();
    picture->pts = Timestamp(picturesWritten_, frame);
    // With a constant quantizer the encoder takes each frame's own quality, not the context's.
    picture->quality = handles_->codec->global_quality;
    std::lock_guard lock(mutex_);
    if (failed_) return false;
    queuedPictures_.push_back(handedOut_);
    handedOut_ = -1;
    ++picturesWritten_;
    picturesChanged_.notify_all();
    return true;
}

bool VideoWriter::Close() {
    if (!open_) {
        encoderThread_.Join();
        handles_ = std::make_unique<Handles>();  // whatever a failed Open acquired
        return true;
    }
    open_ = false;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        picturesChanged_.notify_all();
    }
    encoderThread_.Join();  // every queued picture is compressed first
    bool ok = !failed_;
    ok = avcodec_send_frame(handles_->codec.get(), nullptr) >= 0 && Drain() && ok;
    ok = av_write_trailer(handles_->format.get()) >= 0 && ok;
    handles_ = std::make_unique<Handles>();
    return ok;
}

}  // namespace tovira
