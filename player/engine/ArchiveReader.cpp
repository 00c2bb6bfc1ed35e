/*
 * Finds recordings by root, date, camera and slot, and reads their index and frame records.
 * SetRoots builds the table of day folders, SelectDate picks pointers into it, and the presence,
 * name and slot lookups work on those picks, so they come back empty until a date is selected.
 * Both lookups and reads rely on the shared access object for separators, tables and preparing
 * files. VideoScan walks a video file record by record and ReadFrameAt jumps straight to one; both
 * need a file the caller has already opened.
 */
#include "engine/ArchiveReader.h"

#include <algorithm>
#include <array>
#include <span>

namespace tovira {

ArchiveReader::ArchiveReader(std::shared_ptr<ArchiveAccess> access) : access_(std::move(access)) {}

void ArchiveReader::SetRoots(std::vector<std::string> roots) {
    roots_ = std::move(roots);
    dayFolders_.clear();
    // These are pointers into dayFolders_, so they must go whenever that table is rebuilt;
    // SelectDate has to be called again afterwards.
    dateFolders_.clear();
    droppedDayFolders_ = 0;
    for (std::size_t r = 0; r < roots_.size(); ++r) {
        const char sep = access_->SeparatorFor(roots_[r]);
        for (const ListedEntry& entry : access_->List(archive::JoinPath(roots_[r], "*.*", sep))) {
            if (!entry.isFolder || !archive::IsDayFolderName(entry.name)) continue;
            // Skips instead of stopping, so that the dropped count covers the remaining folders of
            // every root.
            if (dayFolders_.size() == kMaxDayFolders) {
                ++droppedDayFolders_;
                continue;
            }
            dayFolders_.push_back(
                {archive::JoinPath(roots_[r], entry.name, sep), entry.name, static_cast<int>(r)});
        }
    }
}

// Matches the name exactly, so the same date found under two roots gives two entries. The order
// matters: SlotPresence stores positions in this list.
bool ArchiveReader::SelectDate(const std::string& date) {
    dateFolders_.clear();
    droppedDateFolders_ = 0;
    for (const DayFolder& folder : dayFolders_) {
        if (folder.name != date) continue;
        if (dateFolders_.size() == kMaxFoldersPerDate) {
            ++droppedDateFolders_;
        } else {
            dateFolders_.push_back(&folder);
        }
    }
    return !dateFolders_.empty();
}

// The separator belongs to the root, so folder.root must still index the roots_ it was registered
// from.
char ArchiveReader::Separator(const DayFolder& folder) const {
    return access_->SeparatorFor(roots_[static_cast<std::size_t>(folder.root)]);
}

std::array<std::uint8_t, archive::kSlotsPerDay> ArchiveReader::SlotPresence(int camera) {
    std::array<std::uint8_t, archive::kSlotsPerDay> presence{};
    for (std::size_t f = 0; f < dateFolders_.size(); ++f) {
        const DayFolder& folder = *dateFolders_[f];
        const auto table =
            access_->SlotPresence(archive::CameraFolder(folder.path, camera, Separator(folder)));
        for (std::size_t s = 0; s < presence.size(); ++s) {
            // The first folder wins: if folders 0 and 1 both hold a slot, the entry stays 1. With
            // at most kMaxFoldersPerDate folders, f + 1 fits in a byte.
            if (presence[s] == 0 && table[s] != 0) presence[s] = static_cast<std::uint8_t>(f + 1);
        }
    }
    return presence;
}

ArchiveAccess::CameraTable ArchiveReader::CamerasPresent() {
    ArchiveAccess::CameraTable present{};
    for (const DayFolder* folder : dateFolders_) {
        const auto table = access_->CamerasPresent(folder->path);
        for (std::size_t c = 0; c < present.size(); ++c) present[c] |= table[c];
    }
    return present;
}

archive::CameraNames ArchiveReader::CameraNames() {
    archive::CameraNames names;
    std::vector<std::uint8_t> buffer(archive::kMaxNamesBytes);
    for (const DayFolder* folder : dateFolders_) {
        CRemoteFile file;
        // A folder whose names file is missing or empty is passed over and leaves the names found
        // so far as they are.
        if (!OpenFile(file, archive::NamesPath(folder->path, Separator(*folder)))) continue;
        const std::int64_t n = file.Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        if (n <= 0) continue;
        const archive::CameraNames found =
            archive::ParseNamesCam(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
        for (std::size_t c = 0; c < names.names.size(); ++c) {
            if (found.names[c]) names.names[c] = found.names[c];
        }
    }
    return names;
}

// Builds the camera's whole presence row for one slot, asking each folder of the date again; a
// caller with many slots to look up does better with SlotPresence.
const DayFolder* ArchiveReader::FolderOfSlot(int camera, int slot) {
    if (slot < 0 || slot >= archive::kSlotsPerDay || camera < 0 || camera >= archive::kCameras)
        return nullptr;
    const auto presence = SlotPresence(camera);
    const std::uint8_t at = presence[static_cast<std::size_t>(slot)];
    return at == 0 ? nullptr : dateFolders_[at - 1u];
}

bool ArchiveReader::OpenFile(CRemoteFile& file, const std::string& path) const {
    access_->Prepare(file);
    return file.Open(path, CRemoteFile::kModeShareReadWrite, 0);
}

std::optional<std::vector<archive::IndexRecord>> ArchiveReader::ReadIndex(const DayFolder& folder, int camera,
                                                                          int slot, signing::Sha256* digest) {
    CRemoteFile file;
    if (!OpenFile(file, archive::IndexPath(folder.path, camera, slot, Separator(folder))))
        return std::nullopt;
    return ReadIndexFile(file, digest);
}

std::optional<std::vector<archive::IndexRecord>> ReadIndexFile(CRemoteFile& file, signing::Sha256* digest) {
    std::vector<std::uint8_t> bytes(archive::kMaxIndexBytes);
    const std::int64_t n = file.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // Only a failed read gives nullopt; an empty file goes on to the parser as zero bytes. The
    // digest gets the raw bytes, whatever the parser makes of them.
    if (n < 0) return std::nullopt;
    if (digest) digest->Add(bytes.data(), static_cast<std::size_t>(n));
    return archive::ParseIndex(std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(n)));
}

// Hashes what was actually read, so a short read at the end of the file still counts towards the
// digest.
std::int64_t VideoScan::Read(void* buffer, std::uint32_t count) {
    const std::int64_t n = file_.Read(buffer, count);
    if (digest_ && n > 0) digest_->Add(buffer, static_cast<std::size_t>(n));
    return n;
}

bool VideoScan::Next(archive::FrameHeader& header) {
    // A caller may ignore a picture, or have ReadPicture refuse it; the rest is passed over here
    // so that the next read starts on a header.
    if (pending_ > 0) Skip();
    std::array<std::uint8_t, archive::kFrameHeaderSize> raw{};
    if (Read(raw.data(), raw.size()) != static_cast<std::int64_t>(raw.size())) return false;
    recordOffset_ = offset_;
    offset_ += static_cast<std::int64_t>(raw.size());
    header = archive::ParseFrameHeader(raw);
    pending_ = header.length;
    return true;
}

bool VideoScan::ReadPicture(std::uint8_t* buffer, std::size_t capacity) {
    // Refuses before reading anything and keeps pending_, so the picture can still be skipped or
    // read into a larger buffer.
    if (pending_ > capacity) return false;
    const std::uint32_t wanted = pending_;
    const std::int64_t n = Read(buffer, wanted);
    pending_ = 0;
    if (n > 0) offset_ += n;
    return n == static_cast<std::int64_t>(wanted);
}

void VideoScan::Skip() {
    if (!digest_) {
        // Origin 1 seeks from the current position, which is just past the header.
        file_.Seek(pending_, 1);
    } else {
        std::array<std::uint8_t, 1 << 15> scratch;
        // Reads in pieces of 32768 bytes: a 70000-byte picture takes 32768, 32768 and 4464 when no
        // read falls short.
        for (std::uint32_t left = pending_; left > 0;) {
            const auto n = Read(scratch.data(), std::min<std::uint32_t>(left, scratch.size()));
            if (n <= 0) break;
            left -= static_cast<std::uint32_t>(n);
        }
    }
    // Moves by the length the header states, even when the file ended sooner.
    offset_ += pending_;
    pending_ = 0;
}

void VideoScan::Drain() {
    if (!digest_) return;
    // The current picture goes first, so that the digest sees the bytes in file order. ReadAll
    // bypasses Read, hence the direct Add, and offset_ stays where the scan stopped.
    if (pending_ > 0) Skip();
    file_.ReadAll(1 << 16, 4, [this](const std::uint8_t* bytes, std::size_t count) {
        digest_->Add(bytes, count);
        return true;
    });
}

FrameRead ReadFrameAt(CRemoteFile& file, std::int64_t position, std::uint8_t* buffer, std::size_t capacity) {
    FrameRead result;
    // The result starts out as SeekFailed, so this return and the next need not set a status.
    if (position < 0) return result;
    // A remote seek has no answer; only a local one can report failure.
    if (file.Seek(position, 0) < 0 && !file.IsRemote()) return result;
    std::array<std::uint8_t, archive::kFrameHeaderSize> header{};
    if (file.Read(header.data(), header.size()) != static_cast<std::int64_t>(header.size())) {
        result.status = FrameRead::Status::HeaderShort;
        return result;
    }
    result.header = archive::ParseFrameHeader(header);
    // The length is checked before the buffer is touched. From here on result.header is filled in,
    // so a caller can report the length even on failure.
    if (!archive::IsShowableLength(result.header.length)) {
        result.status = FrameRead::Status::BadLength;
        return result;
    }
    if (result.header.length > capacity) {
        result.status = FrameRead::Status::TooLarge;
        return result;
    }
    // On DataShort the buffer may already hold part of the picture.
    if (file.Read(buffer, result.header.length) != static_cast<std::int64_t>(result.header.length)) {
        result.status = FrameRead::Status::DataShort;
        return result;
    }
    result.status = FrameRead::Status::Ok;
    return result;
}

const char* Describe(FrameRead::Status status) {
    switch (status) {
        case FrameRead::Status::Ok:
            return "ok";
        case FrameRead::Status::SeekFailed:
            return "position cannot be reached";
        case FrameRead::Status::HeaderShort:
            return "frame record header cut short";
        case FrameRead::Status::BadLength:
            return "frame length out of range";
        case FrameRead::Status::TooLarge:
            return "frame larger than the frame buffer";
        case FrameRead::Status::DataShort:
            return "frame picture cut short";
    }
    // Reached only by a value outside the enumeration.
    return "unknown";
}

}  // namespace tovira
