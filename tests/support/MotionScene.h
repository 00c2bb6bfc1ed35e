#pragma once
// A camera's scene for motion searches: a fixed textured background, sensor-like noise on every
// pixel, a slow drift of brightness, and scripted boxes that appear, move and leave.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ArchiveFormat.h"
#include "DemoArchive.h"
#include "display/Jpeg.h"

namespace tovira::test {

struct MovingBox {
    std::int32_t from, to;  // frames it is in the picture, `to` excluded
    int x, y;               // top-left corner at `from`
    double dx, dy;          // pixels a frame
    int size;
    int shade;              // luma of the box
    bool bounce = false;    // turns back at the picture's sides instead of leaving
};

class MotionScene {
public:
    MotionScene(int width, int height, double driftLevels, std::int32_t driftFrames, std::vector<MovingBox> boxes)
        : width_(width), height_(height), drift_(driftLevels), driftFrames_(driftFrames), boxes_(std::move(boxes)),
          background_(static_cast<std::size_t>(width * height)) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Soft bands and a checker of 32 pixels: edges for JPEG to ring on, nothing flat.
                const double v = 110 + 25 * std::sin(x / 23.0) * std::cos(y / 31.0) + (((x / 32) + (y / 32)) % 2) * 18;
                background_[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(v);
            }
        }
    }

    // Grey frame `frame` (counted from the scene's start) as three equal bytes a pixel.
    void Render(std::int32_t frame, std::vector<std::uint8_t>& rgb) {
        rgb.resize(static_cast<std::size_t>(width_ * height_ * 3));
        const double light = drift_ * std::sin(3.14159265 * std::min(1.0, static_cast<double>(frame) / driftFrames_));
        std::vector<int> luma(background_.begin(), background_.end());
        for (const MovingBox& b : boxes_) {
            if (frame < b.from || frame >= b.to) continue;
            int x = static_cast<int>(std::lround(b.x + b.dx * (frame - b.from)));
            int y = static_cast<int>(std::lround(b.y + b.dy * (frame - b.from)));
            if (b.bounce) {
                x = Bounce(x, width_ - b.size);
                y = Bounce(y, height_ - b.size);
            }
            for (int yy = std::max(0, y); yy < std::min(height_, y + b.size); ++yy) {
                for (int xx = std::max(0, x); xx < std::min(width_, x + b.size); ++xx) {
                    luma[static_cast<std::size_t>(yy * width_ + xx)] = b.shade;
                }
            }
        }
        for (std::size_t i = 0; i < luma.size(); ++i) {
            // The sum of two uniform draws: noise of about 4 levels' deviation.
            const int noise = static_cast<int>(Next() % 8) + static_cast<int>(Next() % 8) - 7;
            const auto v = static_cast<std::uint8_t>(std::clamp(static_cast<int>(luma[i] + light) + noise, 0, 255));
            rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = v;
        }
    }

    std::vector<std::uint8_t> Jpeg(std::int32_t frame, int quality = 75) {
        Render(frame, rgb_);
        std::vector<std::uint8_t> out(rgb_.size());
        int length = 0;
        CJpeg::Encode(rgb_.data(), width_, height_, 3, quality, out.data(), 1, length);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }

    // Every frame from `first` (a frame number of the day) for `count` frames into the day
    // folder's slots of `camera`.
    void Record(const std::string& day, int camera, std::int32_t first, std::int32_t count) {
        std::vector<demo::StoredFrame> frames;
        int slot = archive::SlotOfFrame(first);
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t t = first + i;
            if (archive::SlotOfFrame(t) != slot) {
                demo::WriteSlot(day, camera, slot, frames);
                frames.clear();
                slot = archive::SlotOfFrame(t);
            }
            frames.push_back({t, Jpeg(i)});
        }
        if (!frames.empty()) demo::WriteSlot(day, camera, slot, frames);
    }

private:
    static int Bounce(int v, int range) {
        if (range <= 0) return 0;
        const int period = 2 * range;
        const int m = ((v % period) + period) % period;
        return m <= range ? m : period - m;
    }
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ >> 8;
    }

    int width_, height_;
    double drift_;
    std::int32_t driftFrames_;
    std::vector<MovingBox> boxes_;
    std::vector<std::uint8_t> background_;
    std::vector<std::uint8_t> rgb_;
    std::uint32_t state_ = 2463534242u;
};

}  // namespace tovira::test
