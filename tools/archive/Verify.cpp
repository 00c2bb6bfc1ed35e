/*
 * Walks the day folders camera by camera, pairs each slot's video and index by slot number, and
 * reports what does not fit together. A slot with both files is checked from its index: each
 * record is tested by itself, then against the frame header it points to, and a sample of the
 * pictures is decoded. A video without an index is walked record by record instead. Problems go to
 * the caller's callback as they are found, and checking goes on with the next record or slot
 * wherever the data still allows it.
 */
#include "Verify.h"

#include <map>
#include <vector>

#include "SlotFiles.h"
#include "display/Jpeg.h"

namespace tovira::tool {
namespace {

// Holds references to the reader, options, totals and callback, so all four must outlive it. The
// two large buffers are allocated once and reused for each sampled frame.
class SlotChecker {
  public:
    SlotChecker(ArchiveReader& reader, const VerifyOptions& options, VerifyTotals& totals,
                const std::function<void(const Problem&)>& report)
        : reader_(reader),
          options_(options),
          totals_(totals),
          report_(report),
          jpeg_(archive::kMaxFrameLength),
          picture_(CJpeg::kMaxPictureBytes) {}

    void CheckDayFolder(const DayFolder& day) {
        const char sep = reader_.Separator(day);
        for (int camera = 0; camera < archive::kCameras; ++camera) {
            const std::string cameraFolder = archive::CameraFolder(day.path, camera, sep);
            // Slot number -> {has .vid, has .idx}
            std::map<int, std::pair<bool, bool>> slots;
            // The listing is gathered first, so the order in which the two files of a slot appear
            // does not matter. Names that match neither extension leave no entry, and the map then
            // yields slots in rising order.
            for (const ListedEntry& entry :
                 reader_.Access().List(archive::JoinPath(cameraFolder, "*.*", sep))) {
                if (entry.isFolder) continue;
                if (const auto slot = archive::SlotOfFileName(entry.name, "vid")) slots[*slot].first = true;
                if (const auto slot = archive::SlotOfFileName(entry.name, "idx")) slots[*slot].second = true;
            }
            for (const auto& [slot, files] : slots) {
                const std::string video = archive::VideoPath(day.path, camera, slot, sep);
                const std::string index = archive::IndexPath(day.path, camera, slot, sep);
                // An index alone has no frames to check, so it counts as a problem but not as a
                // slot.
                if (!files.first) {
                    Report(index, 0, "index without a video file");
                    continue;
                }
                ++totals_.slots;
                if (!files.second) {
                    Report(video, 0, "video file without an index");
                    ScanVideo(video);
                } else {
                    CheckSlot(day, camera, slot, index, video);
                }
            }
        }
    }

  private:
    // Returns nothing, so the void checks can write `return Report(...)` to report and leave in
    // one step. A plain call reports and carries on.
    void Report(const std::string& file, std::int64_t offset, std::string what) {
        ++totals_.problems;
        report_({file, offset, std::move(what)});
    }

    // A slot with both files; problems are told against the archive's paths even when the files
    // are read from the cache, whose copies are byte for byte the same.
    void CheckSlot(const DayFolder& day, int camera, int slot, const std::string& indexPath,
                   const std::string& videoPath) {
        CRemoteFile indexFile, video;
        // Both files of the slot go through the same route: the caller's SlotFiles when given,
        // else the reader.
        const auto open = [&](CRemoteFile& file, const char* extension, const std::string& path) {
            return options_.files ? options_.files->Open(file, day, camera, slot, extension)
                                  : reader_.OpenFile(file, path);
        };
        if (!open(indexFile, "idx", indexPath)) return Report(indexPath, 0, "index cannot be opened");
        const std::int64_t indexLength = indexFile.GetLength();
        if (indexLength < 0) return Report(indexPath, 0, "index length cannot be read");
        // Not fatal: the offset told is where the incomplete record starts. A 100-byte index has 4
        // bytes left over and is reported at 96, after 12 whole records.
        if (indexLength % archive::kIndexRecordSize != 0) {
            Report(indexPath, indexLength - indexLength % 8,
                   "index size " + std::to_string(indexLength) + " is not a multiple of 8");
        }
        if (static_cast<std::uint64_t>(indexLength) > archive::kMaxIndexBytes) {
            Report(indexPath, archive::kMaxIndexBytes,
                   "index longer than 100000 bytes; the rest is not read");
        }
        // The buffer has the size of the limit, so a longer index is cut there, and only the n
        // bytes really read are parsed.
        std::vector<std::uint8_t> bytes(archive::kMaxIndexBytes);
        const std::int64_t n = indexFile.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        if (n < 0) return Report(indexPath, 0, "index cannot be read");
        const auto records =
            archive::ParseIndex(std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(n)));
        if (!open(video, "vid", videoPath)) return Report(videoPath, 0, "video file cannot be opened");
        const std::int64_t videoLength = video.GetLength();
        if (videoLength < 0) return Report(videoPath, 0, "video file length cannot be read");

        for (std::size_t i = 0; i < records.size(); ++i) {
            const archive::IndexRecord& r = records[i];
            const auto at = static_cast<std::int64_t>(i * archive::kIndexRecordSize);
            ++totals_.frames;
            // Compared with the record just before, not with the highest so far: frames 5, 9, 7, 8
            // give one problem, at the 7, offset 16. Equal neighbours pass.
            if (i > 0 && r.frame < records[i - 1].frame) {
                Report(indexPath, at,
                       "frame " + std::to_string(r.frame) + " follows frame " +
                           std::to_string(records[i - 1].frame));
            }
            if (!archive::FrameInSlot(r.frame, slot)) {
                Report(indexPath, at,
                       "frame " + std::to_string(r.frame) + " lies outside slot " + std::to_string(slot));
            }
            // The whole frame header must fit, ending at the file's last byte at the latest.
            // Otherwise there is nothing to read, so CheckFrame is skipped; the order and slot
            // checks above have already been made.
            if (r.position < 0 ||
                r.position + static_cast<std::int64_t>(archive::kFrameHeaderSize) > videoLength) {
                Report(indexPath, at,
                       "position " + std::to_string(r.position) + " past the end of the video file (" +
                           std::to_string(videoLength) + " bytes)");
                continue;
            }
            // With 100, records 0, 100, 200 and so on are decoded, so a slot of 250 records has
            // three samples. The test for > 0 comes first and keeps 0 from reaching the modulo. A
            // sampled record with a bad position is not replaced by another.
            const bool sample =
                options_.sampleEvery > 0 && i % static_cast<std::size_t>(options_.sampleEvery) == 0;
            CheckFrame(videoPath, video, videoLength, r, sample);
        }
    }

    // Goes from the header to the picture and stops at the first fault that makes the following
    // bytes meaningless. The file position matters: the picture is read from where the header read
    // ended.
    void CheckFrame(const std::string& videoPath, CRemoteFile& video, std::int64_t videoLength,
                    const archive::IndexRecord& r, bool decode) {
        std::array<std::uint8_t, archive::kFrameHeaderSize> raw{};
        // For a remote file the result of Seek is not judged here; a position that cannot be read
        // shows in the header read below.
        if (video.Seek(r.position, 0) != r.position && !video.IsRemote()) {
            return Report(videoPath, r.position, "position cannot be reached");
        }
        if (video.Read(raw.data(), raw.size()) != static_cast<std::int64_t>(raw.size())) {
            return Report(videoPath, r.position, "frame record header cannot be read");
        }
        const archive::FrameHeader header = archive::ParseFrameHeader(raw);
        // The two numbers disagreeing does not stop the check, as the length can still be tested.
        if (header.frame != r.frame) {
            Report(videoPath, r.position,
                   "frame record says frame " + std::to_string(header.frame) + ", its index says " +
                       std::to_string(r.frame));
        }
        // Must come before the length is used, both for the end computed below and for the read
        // into jpeg_, which holds kMaxFrameLength bytes.
        if (!archive::IsShowableLength(header.length)) {
            return Report(videoPath, r.position,
                          "frame length " + std::to_string(header.length) + " out of range");
        }
        const std::int64_t end =
            r.position + static_cast<std::int64_t>(archive::kFrameHeaderSize) + header.length;
        // A frame that ends exactly at the end of the file passes. Unsampled frames are tested
        // this far too, without reading their pictures.
        if (end > videoLength) {
            return Report(
                videoPath, r.position,
                "frame of " + std::to_string(header.length) + " bytes runs past the end of the video file");
        }
        if (!decode) return;
        if (video.Read(jpeg_.data(), header.length) != static_cast<std::int64_t>(header.length)) {
            return Report(videoPath, r.position, "frame picture cannot be read");
        }
        int width = 0, height = 0, channels = 0;
        // Only success counts; the width, height and channels are not looked at.
        if (!CJpeg::Decode(jpeg_.data(), header.length, picture_.data(), picture_.size(), 0, width, height,
                           channels)) {
            Report(videoPath, r.position, "frame " + std::to_string(r.frame) + " is not a decodable JPEG");
        }
    }

    // A video file without its index: walk its records from the start.
    void ScanVideo(const std::string& videoPath) {
        CRemoteFile video;
        if (!reader_.OpenFile(video, videoPath)) return Report(videoPath, 0, "video file cannot be opened");
        const std::int64_t length = video.GetLength();
        VideoScan scan(video);
        archive::FrameHeader header{};
        while (scan.Next(header)) {
            if (!archive::IsShowableLength(header.length)) {
                return Report(videoPath, scan.RecordOffset(),
                              "frame length " + std::to_string(header.length) + " out of range");
            }
            const std::int64_t end =
                scan.RecordOffset() + static_cast<std::int64_t>(archive::kFrameHeaderSize) + header.length;
            if (end > length)
                return Report(videoPath, scan.RecordOffset(), "frame runs past the end of the file");
            // Counted only after both tests, so totals_.frames leaves out the record that ended
            // the walk, unlike CheckSlot, which counts each index record before testing it.
            ++totals_.frames;
        }
        // Next has stopped, so bytes beyond those consumed are too few for another header.
        if (scan.Consumed() < length) Report(videoPath, scan.Consumed(), "frame record header cut short");
    }

    ArchiveReader& reader_;
    const VerifyOptions& options_;
    VerifyTotals& totals_;
    const std::function<void(const Problem&)>& report_;
    std::vector<std::uint8_t> jpeg_;
    std::vector<std::uint8_t> picture_;
};

}  // namespace

VerifyTotals VerifyArchive(ArchiveReader& reader, const VerifyOptions& options,
                           const std::function<void(const Problem&)>& report) {
    VerifyTotals totals;
    SlotChecker checker(reader, options, totals, report);
    // Several day folders can carry the same date, and each of them is checked. A date that
    // matches none gives totals of zero, not an error.
    for (const DayFolder& day : reader.DayFolders()) {
        if (options.date && day.name != *options.date) continue;
        checker.CheckDayFolder(day);
    }
    return totals;
}

}  // namespace tovira::tool
