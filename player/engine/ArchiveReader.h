#pragma once
// The archive as the engine sees it: roots, their day folders in registration order, the
// selected date's day folders, and reading slot indexes and frames.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "net/ArchiveAccess.h"
#include "net/RemoteFile.h"
#include "signing/ExportSigning.h"

namespace tovira {

struct DayFolder {
    std::string path;  // root, separator, name
    std::string name;  // DD-MM-YYYY (or another name that passes the day-folder test)
    int root = 0;      // index of the root it was found under
};

class ArchiveReader {
  public:
    static constexpr std::size_t kMaxDayFolders = 1000;
    static constexpr std::size_t kMaxFoldersPerDate = 10;

    explicit ArchiveReader(std::shared_ptr<ArchiveAccess> access);

    ArchiveAccess& Access() { return *access_; }

    // Registers the day folders of each root in order. Folders past the table's size are not
    // registered; DroppedDayFolders tells how many.
    void SetRoots(std::vector<std::string> roots);
    const std::vector<std::string>& Roots() const { return roots_; }
    const std::vector<DayFolder>& DayFolders() const { return dayFolders_; }
    std::size_t DroppedDayFolders() const { return droppedDayFolders_; }

    // Collects the registered day folders named `date`, in registration order (at most 10);
    // false when there is none.
    bool SelectDate(const std::string& date);
    const std::vector<const DayFolder*>& DateFolders() const { return dateFolders_; }
    std::size_t DroppedDateFolders() const { return droppedDateFolders_; }

    // For each slot of `camera`, 0 when not recorded, else 1 + the index among DateFolders()
    // of the first folder that holds its video file.
    std::array<std::uint8_t, archive::kSlotsPerDay> SlotPresence(int camera);
    // Cameras that recorded on the date (in any of its folders).
    ArchiveAccess::CameraTable CamerasPresent();
    // Names from each folder's names.cam, Windows-1251 bytes; a later folder's line wins.
    archive::CameraNames CameraNames();

    // The day folder that holds a slot's video file, or nullptr.
    const DayFolder* FolderOfSlot(int camera, int slot);
    // The slot's index records, read whole (at most 100,000 bytes); nullopt when it cannot be read.
    // With `digest`, the bytes read are handed to it as well.
    std::optional<std::vector<archive::IndexRecord>> ReadIndex(const DayFolder& folder, int camera, int slot,
                                                               signing::Sha256* digest = nullptr);
    char Separator(const DayFolder& folder) const;

    bool OpenFile(CRemoteFile& file, const std::string& path) const;

  private:
    std::shared_ptr<ArchiveAccess> access_;
    std::vector<std::string> roots_;
    std::vector<DayFolder> dayFolders_;
    std::size_t droppedDayFolders_ = 0;
    std::vector<const DayFolder*> dateFolders_;
    std::size_t droppedDateFolders_ = 0;
};

// Reading one frame record for display: seek to `position`, read the header, and when its
// length is showable read the picture into `buffer` (capacity `capacity`).
struct FrameRead {
    enum class Status { Ok, SeekFailed, HeaderShort, BadLength, TooLarge, DataShort };
    Status status = Status::SeekFailed;
    archive::FrameHeader header{0, 0};
};
// Walks a video file's records from its start, as export does: read each header, then read or
// skip its picture.
class VideoScan {
  public:
    // With `digest`, every byte of the file passes through it: skipped pictures are read, not
    // sought past, and Drain reads what the scan left.
    explicit VideoScan(CRemoteFile& file, signing::Sha256* digest = nullptr) : file_(file), digest_(digest) {}
    // The next record's header; false at the end of the file (no whole header left).
    bool Next(archive::FrameHeader& header);
    // Reads the current record's picture; false when it does not fit or is cut short.
    bool ReadPicture(std::uint8_t* buffer, std::size_t capacity);
    // Moves past the current record's picture.
    void Skip();
    // Reads to the end of the file for the digest.
    void Drain();
    // Where the current record begins.
    std::int64_t RecordOffset() const { return recordOffset_; }
    // Just past what has been read or skipped.
    std::int64_t Consumed() const { return offset_; }

  private:
    std::int64_t Read(void* buffer, std::uint32_t count);

    CRemoteFile& file_;
    signing::Sha256* digest_;
    std::int64_t offset_ = 0;  // just past what was consumed
    std::int64_t recordOffset_ = 0;
    std::uint32_t pending_ = 0;  // picture bytes of the current record not yet consumed
};

// An open index file's records, read whole (at most 100,000 bytes); nullopt when it cannot be read.
std::optional<std::vector<archive::IndexRecord>> ReadIndexFile(CRemoteFile& file,
                                                               signing::Sha256* digest = nullptr);

FrameRead ReadFrameAt(CRemoteFile& file, std::int64_t position, std::uint8_t* buffer, std::size_t capacity);
const char* Describe(FrameRead::Status status);

}  // namespace tovira
