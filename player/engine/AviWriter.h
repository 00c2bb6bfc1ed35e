#pragma once
// One AVI file with one MPEG-4 Part 2 video stream (FourCC DIVX), written frame by frame from
// top-down blue-green-red pictures. Owns every libav handle it acquires; whatever Open left
// behind on a failure, and the whole file on destruction, is released.

#include <cstdint>
#include <memory>
#include <string>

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
    // What the encoder is and how it is set, one item a line; empty when there is no encoder.
    static std::string EncoderSettings();

    // Creates `path` with a stream of `width` x `height` at `rate` frames per second (scale 1)
    // named `streamName`.
    Status Open(const std::string& path, int width, int height, int rate, const std::string& streamName);
    // Compresses and appends one blue-green-red picture of the open size, rows `stride` bytes apart,
    // top row first.
    bool Write(const std::uint8_t* bgr, int stride);
    // Flushes the encoder and writes the index; the file stays readable when frames were written.
    bool Close();
    std::int64_t FramesWritten() const { return frames_; }

private:
    struct Handles;
    bool Drain(bool flushing);
    std::unique_ptr<Handles> h_;
    std::int64_t frames_ = 0;
    bool open_ = false;
};

}  // namespace tovira
