/*
 * Draws synthetic camera pictures, compresses them to JPEG and stores them as a day folder of
 * per-slot video and index files plus a names file. WriteDemo drives it: it writes the names, then
 * starts a thread per camera, which renders, grains and encodes the frames of one slot in memory
 * before WriteSlot puts them on disk. The threads share only atomic counters, a failure flag and
 * the mutex around the progress callback. Pictures and grain depend on the options, camera and
 * frame number alone, so thread timing cannot change the files.
 */
#include "DemoArchive.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "ArchiveFormat.h"
#include "Cp1251.h"
#include "display/Jpeg.h"
#include "platform/File.h"
#include "platform/System.h"
#include "platform/Thread.h"

namespace tovira::demo {
namespace {

bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    platform::File file;
    return file.Open(path, platform::File::Mode::WriteTruncate) && file.Write(bytes.data(), bytes.size());
}

}  // namespace

// Both files are built in memory first, and the video is written before the index that points into
// it. False means a folder or file could not be written; a video file already written then stays
// behind.
bool WriteSlot(const std::string& dayFolder, int camera, int slot, const std::vector<StoredFrame>& frames) {
    const std::string cameraFolder = archive::CameraFolder(dayFolder, camera);
    if (!platform::MakeFolder(dayFolder) || !platform::MakeFolder(cameraFolder)) return false;
    std::vector<std::uint8_t> video, index;
    for (const StoredFrame& f : frames) {
        std::uint8_t record[archive::kIndexRecordSize];
        archive::PutInt32(record, f.frame);
        // The offset is taken before this frame is appended, so it points at the record in front
        // of the JPEG, not at the JPEG itself. The first frame gets 0.
        archive::PutInt32(record + 4, static_cast<std::int32_t>(video.size()));
        index.insert(index.end(), record, record + sizeof record);
        // The same record now serves as the video header: the frame number stays and the length
        // replaces the offset.
        archive::PutInt32(record + 4, static_cast<std::int32_t>(f.jpeg.size()));
        video.insert(video.end(), record, record + sizeof record);
        video.insert(video.end(), f.jpeg.begin(), f.jpeg.end());
    }
    return WriteWhole(archive::VideoPath(dayFolder, camera, slot), video) &&
           WriteWhole(archive::IndexPath(dayFolder, camera, slot), index);
}

// Names past archive::kCameras are dropped. Conversion finishes before the folder is touched, so a
// name that cannot be converted leaves nothing written.
bool WriteNames(const std::string& dayFolder, const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t c = 0; c < names.size() && c < archive::kCameras; ++c) {
        const auto name = Cp1251::FromUtf8(names[c]);
        if (!name) return false;
        char number[8];
        std::snprintf(number, sizeof number, "%02zu", c + 1);
        text += number + *name + "\n";
    }
    return platform::MakeFolder(dayFolder) &&
           WriteWhole(archive::NamesPath(dayFolder), std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Drawing text needs a live QGuiApplication. Everything is computed from the arguments, so equal
// calls give equal scenes.
void RenderFrame(int camera, std::int32_t frame, int width, int height, std::vector<std::uint8_t>& rgb) {
    QImage image(width, height, QImage::Format_RGB888);
    const double t = frame / double(archive::kFramesPerSecond);
    {
        // The inner block ends the painter before the image's pixels are read below.
        QPainter painter(&image);
        // A slowly moving scene, so that consecutive frames differ as recorded ones do.
        QLinearGradient sky(0, 0, width, height);
        sky.setColorAt(0, QColor::fromHsv((camera * 47) % 360, 90, 170));
        sky.setColorAt(1, QColor::fromHsv((camera * 47 + 60) % 360, 120, 60));
        painter.fillRect(image.rect(), sky);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 6; ++i) {
            // Each disc has its own speed, from 0.05 to 0.20 radians a second, and its own
            // starting phase. Centres stay within 5 to 95 percent of the width and 10 to 90
            // percent of the height.
            const double phase = t * (0.05 + 0.03 * i) + i;
            const int x = static_cast<int>((0.5 + 0.45 * std::sin(phase)) * width);
            const int y = static_cast<int>((0.5 + 0.4 * std::cos(phase * 1.3)) * height);
            painter.setBrush(QColor::fromHsv((i * 60 + camera * 20) % 360, 160, 220));
            painter.drawEllipse(QPoint(x, y), width / 12, height / 12);
        }
        const int seconds = frame / archive::kFramesPerSecond;
        char clock[32];
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%02d", seconds / 3600, seconds / 60 % 60,
                      seconds % 60, frame % archive::kFramesPerSecond);
        QFont font("DejaVu Sans");
        font.setPixelSize(std::max(10, height / 8));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QRect box(0, height / 4, width, height / 2);
        painter.fillRect(box.adjusted(width / 8, 0, -width / 8, 0), QColor(0, 0, 0, 150));
        painter.drawText(box, Qt::AlignCenter, QString("CAM %1\n%2").arg(camera).arg(clock));
    }
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        std::copy_n(image.constScanLine(y), row, rgb.data() + y * row);  // QImage pads its rows
    }
}

// Amplitude 3 gives a span of 7, so the remainder 0 to 6 becomes -3 to 3. Clamping keeps 254 + 3
// at 255 instead of wrapping to 1.
void AddGrain(std::vector<std::uint8_t>& rgb, int amplitude, std::uint32_t seed) {
    if (amplitude <= 0) return;
    const int span = 2 * amplitude + 1;
    for (std::uint8_t& byte : rgb) {
        seed = seed * 1664525u + 1013904223u;
        // The upper bits are used because the low bits of such a generator repeat after short
        // cycles.
        const int grain = static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(span)) - amplitude;
        byte = static_cast<std::uint8_t>(std::clamp(byte + grain, 0, 255));
    }
}

// As 7 and 11 share no factor, each camera skips exactly one slot in any 11 consecutive ones:
// camera 0 skips 7, 18 and so on, camera 1 skips 5, 16. The late start of the last camera is
// applied in WriteDemo.
bool DemoRecords(int camera, int slot) {
    // Every camera stops for a slot now and then, each at other times, and the last camera
    // recorded only the second half of the day's span.
    return (slot * 7 + camera * 3) % 11 != 5;
}

Result WriteDemo(const Options& options, const std::function<void(double)>& progress) {
    Result result;
    if (!platform::MakeFolder(options.root)) {
        result.error = "cannot create the folder " + options.root;
        return result;
    }
    const std::string day = archive::JoinPath(options.root, options.date);
    static const char* const kNames[] = {"Вход главный", "Склад №2", "Парковка", "Касса", "Коридор",
                                         "Двор",         "Ворота",   "Лестница", "Офис",  "Цех"};
    std::vector<std::string> names;
    for (int c = 0; c < options.cameras; ++c) {
        // After ten cameras the names repeat with a number: index 10 becomes the first name
        // followed by " 2".
        names.push_back(std::string(kNames[c % 10]) + (c >= 10 ? " " + std::to_string(c / 10 + 1) : ""));
    }
    if (!WriteNames(day, names)) {
        result.error = "cannot write " + archive::NamesPath(day);
        return result;
    }
    const int firstSlot = options.fromMinute / 2;
    // Slots last two minutes and the end is rounded up, then capped at the day's last slot. Minute
    // 480 plus 30 gives slots 240 to 254; starting at 481 gives 240 to 255, both outer ones half
    // used.
    const int lastSlot = std::min(archive::kSlotsPerDay, (options.fromMinute + options.minutes + 1) / 2) - 1;
    const int totalSlots = std::max(0, lastSlot - firstSlot + 1);
    const std::int32_t begin = options.fromMinute * 60 * archive::kFramesPerSecond;
    const std::int32_t end = (options.fromMinute + options.minutes) * 60 * archive::kFramesPerSecond;
    std::atomic<std::uint64_t> frames{0}, bytes{0};
    std::atomic<int> slotsDone{0};
    std::atomic<bool> failed{false};
    std::mutex progressMutex;

    // One writer thread per camera: encoding dominates and cameras are independent.
    std::vector<platform::Thread> writers;
    for (int camera = 0; camera < options.cameras; ++camera) {
        // The camera is captured by value because the loop variable moves on; the rest is by
        // reference and stays valid until the joins below.
        writers.emplace_back("demo-cam" + std::to_string(camera), [&, camera] {
            std::vector<std::uint8_t> rgb;
            std::vector<std::uint8_t> jpeg(static_cast<std::size_t>(options.width) * options.height * 3);
            const bool lateStart = options.gaps && options.cameras > 2 && camera == options.cameras - 1;
            for (int slot = firstSlot; slot <= lastSlot && !failed; ++slot) {
                const bool records = !options.gaps || (DemoRecords(camera, slot) &&
                                                       (!lateStart || slot >= firstSlot + totalSlots / 2));
                std::vector<StoredFrame> stored;
                for (int i = 0; records; ++i) {
                    // Multiplying before dividing keeps the spacing from drifting when the rates
                    // do not divide evenly: at 25 frames a second and fps 2 the offsets are 0, 12,
                    // 25, 37. The fps option must be above zero.
                    const std::int32_t frame =
                        archive::FirstFrameOfSlot(slot) + i * archive::kFramesPerSecond / options.fps;
                    if (!archive::FrameInSlot(frame, slot)) break;
                    // Trims outer slots that the requested minutes cover only partly; the loop
                    // itself ends when the frame leaves the slot.
                    if (frame < begin || frame >= end) continue;
                    RenderFrame(camera, frame, options.width, options.height, rgb);
                    AddGrain(rgb, options.grain,
                             static_cast<std::uint32_t>(frame) * 31u + static_cast<std::uint32_t>(camera));
                    int length = 0;
                    if (!CJpeg::Encode(rgb.data(), options.width, options.height, 3, options.quality,
                                       jpeg.data(), 0, length)) {
                        failed = true;
                        break;
                    }
                    stored.push_back({frame, std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + length)});
                    bytes += static_cast<std::uint64_t>(length) + 16;
                }
                // A slot without frames gets no files at all, which is how a gap appears in the
                // archive.
                if (!stored.empty() && !WriteSlot(day, camera, slot, stored)) failed = true;
                frames += stored.size();
                // Skipped slots count too, so the fraction reaches 1 when no writer stops early.
                // The callback runs on the writer threads, one call at a time.
                const int done = ++slotsDone;
                if (progress) {
                    std::lock_guard lock(progressMutex);
                    progress(double(done) / (double(totalSlots) * options.cameras));
                }
            }
        });
    }
    // Joining first makes the totals final and keeps the captured locals alive while writers use
    // them.
    for (platform::Thread& writer : writers) writer.Join();
    result.frames = frames;
    result.bytes = bytes;
    if (failed) result.error = "cannot write the demo archive below " + day;
    return result;
}

}  // namespace tovira::demo
