#pragma once
// The recorder's archive: time base, folder and file names, and the records of its index (.idx),
// video (.vid) and camera names (names.cam) files. All integers on disk are 32-bit little-endian.
//
//   root/DD-MM-YYYY/camN/S.idx   8-byte records {frame number, position in S.vid}
//   root/DD-MM-YYYY/camN/S.vid   frame records {frame number, length L, L bytes of JPEG}
//   root/DD-MM-YYYY/names.cam    lines "NNname" in Windows-1251

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::archive {

// A frame number counts 40 ms ticks from midnight of the archive day.
constexpr int kFramesPerSecond = 25;
constexpr int kFramesPerSlot = 3000;  // a slot is two minutes
constexpr int kSlotsPerDay = 720;
constexpr std::int32_t kFramesPerDay = kFramesPerSlot * kSlotsPerDay;
constexpr int kCameras = 20;

constexpr int SlotOfFrame(std::int32_t frame) {
    return frame / kFramesPerSlot;
}
constexpr std::int32_t FirstFrameOfSlot(int slot) {
    return slot * kFramesPerSlot;
}
constexpr bool FrameInSlot(std::int32_t frame, int slot) {
    return frame >= FirstFrameOfSlot(slot) && frame < FirstFrameOfSlot(slot + 1);
}

// A root's sub-folder is a day folder when its name is 10 characters, each a digit or '-'.
bool IsDayFolderName(std::string_view name);
// "DD-MM-YYYY".
std::string DateName(int day, int month, int year);
struct Date {
    int day, month, year;
};
// Parses a strict DD-MM-YYYY date with a real calendar day.
std::optional<Date> ParseDateName(std::string_view name);

// Paths below a day folder; `sep` is the separator of the root they hang from.
std::string CameraFolder(std::string_view dayFolder, int camera, char sep = '/');
std::string IndexPath(std::string_view dayFolder, int camera, int slot, char sep = '/');
std::string VideoPath(std::string_view dayFolder, int camera, int slot, char sep = '/');
std::string NamesPath(std::string_view dayFolder, char sep = '/');
std::string JoinPath(std::string_view folder, std::string_view name, char sep = '/');
// The slot a slot file's name stands for ("17.vid", "17.IDX": `extension` without the dot, any
// letter case; no leading zeros, as the recorder writes them), or nullopt.
std::optional<int> SlotOfFileName(std::string_view name, std::string_view extension);

// --- Index file ---------------------------------------------------------------------------------
struct IndexRecord {
    std::int32_t frame;
    std::int32_t position;
};
constexpr std::size_t kIndexRecordSize = 8;
// The most of an index the engine reads in one piece.
constexpr std::size_t kMaxIndexBytes = 100000;
// Decodes the whole records of `bytes`; a trailing partial record is left out.
std::vector<IndexRecord> ParseIndex(std::span<const std::uint8_t> bytes);

// --- Video file ---------------------------------------------------------------------------------
struct FrameHeader {
    std::int32_t frame;
    std::uint32_t length;
};
constexpr std::size_t kFrameHeaderSize = 8;
FrameHeader ParseFrameHeader(std::span<const std::uint8_t, kFrameHeaderSize> bytes);
// A frame is shown only when 0 < length < 1,000,000.
constexpr std::uint32_t kMaxFrameLength = 1000000;
constexpr bool IsShowableLength(std::uint32_t length) {
    return length > 0 && length < kMaxFrameLength;
}

void PutInt32(std::uint8_t* out, std::int32_t value);
std::int32_t GetInt32(const std::uint8_t* in);

// --- names.cam ----------------------------------------------------------------------------------
// A line "NNname": NN is the camera counted from 1 ("01" names camera 0, "20" camera 19), the
// name is the rest of the line from its third character. The recorder's administration program
// numbers its channels from 1 on screen and in this file; camera numbers in folder names and in
// the engine count from 0. Every part of the system that reads or writes names.cam uses this.
constexpr std::size_t kMaxNamesBytes = 100000;
// The line buffer holds 254 characters; a longer line keeps its first 254.
constexpr std::size_t kMaxNameLine = 254;
struct CameraNames {
    // Windows-1251 bytes of each camera's name as the file holds it; nullopt where no line named it.
    std::array<std::optional<std::string>, kCameras> names;
};
CameraNames ParseNamesCam(std::span<const std::uint8_t> bytes);
// The camera number a names.cam line names (from 0), or -1 when it names none.
int CameraOfNamesLine(std::string_view line);

}  // namespace tovira::archive
