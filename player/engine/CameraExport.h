#pragma once
// One camera's export: the recorded slots its ranges reach, read record by record, the wanted
// frames written into one file, and the record the manifest keeps of it. Made by
// Exporter::ExportCamera on the export thread and gone when that returns; it reports progress
// and takes the abort and skip requests through its Exporter.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "engine/ArchiveReader.h"
#include "engine/ExportManifest.h"
#include "engine/ExportPicture.h"
#include "engine/Exporter.h"
#include "engine/VideoWriter.h"
#include "net/RemoteFile.h"

namespace tovira {

class CameraExport {
  public:
    // The frames the ranges ask for: each range runs from its start to the end of the slot that
    // holds its end. Overlapping and touching spans are joined, so a frame lies in at most one.
    struct FrameSpan {
        std::int32_t first, last;
    };

    // `record` is what the manifest keeps of the camera; it outlives the export.
    CameraExport(Exporter& exporter, const Exporter::CameraJob& job, ExportedCamera& record);

    // Reads the indexes of the slots the ranges reach; false when none of their records is wanted.
    bool Plan();
    int Total() const { return total_; }
    // Creates the file in `folder` under its partial name; false (shown and logged) when it cannot.
    bool OpenOutput(const std::string& folder, Exporter::Pause pause);
    // Writes the wanted frames of every slot, then gives the file its own name.
    Exporter::Result WriteSlots();

  private:
    using Result = Exporter::Result;
    // The date folder that holds the slot's video file, or null.
    const DayFolder* FolderOfSlot(int slot) const;
    // The slot file's path below its archive root, as the manifest names it.
    std::string SourcePath(int slot, const char* extension) const;
    void AddSource(int slot, const char* extension, signing::Sha256& digest);
    std::optional<std::vector<archive::IndexRecord>> ReadIndex(int slot, signing::Sha256& digest);
    // The slot is copied into the cache first, so that it is read as the player reads it.
    bool OpenVideo(int slot);
    void ShowOpenFailure(VideoWriter::Status status);
    // Writes the slot's wanted frames; a result when the camera's export ends there.
    std::optional<Result> WriteSlot(int slot);
    std::optional<Result> TakeFrame(VideoScan& scan, int slot, const archive::FrameHeader& header);
    // False when the disk under the folder is nearly full and the user will not go on.
    bool GoOnWithDisk();
    Result Finish();

    Exporter& exporter_;
    const Exporter::CameraJob& job_;
    const int camera_;
    ExportedCamera& record_;
    ArchiveReader& reader_;
    SlotCache* cache_ = nullptr;  // when the slots are read through the cache
    std::array<std::uint8_t, archive::kSlotsPerDay> presence_{};
    std::vector<FrameSpan> spans_;
    std::vector<int> slots_;  // recorded slots the spans reach, in order
    int total_ = 0;           // records of those slots
    int processed_ = 0;
    std::int32_t lastFrameTaken_ = -1;  // the file keeps time order
    std::string folder_, path_, partialPath_;
    std::unique_ptr<VideoWriter> writer_;
    std::unique_ptr<ExportPicture> picture_;
    VideoWriter::Picture output_;  // the writer's next picture
    CRemoteFile file_;
};

}  // namespace tovira
