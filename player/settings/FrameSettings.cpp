/*
 * Turns a FrameSettings into the bytes of the settings file and back. Encode and Decode walk the
 * fields in one shared order, so a field added to one needs its twin at the same place in the
 * other. Decode settles that the length fits the record count before it reads further, and Reader
 * leans on that. Read falls back to defaults when Decode refuses; Write puts Encode's bytes beside
 * the target and renames them over it.
 */
#include "settings/FrameSettings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tovira::ui {
namespace {

// Everything but the cell records, 34 bytes in all. Decode subtracts it to find how many records a
// file holds, so it has to grow with each new field.
constexpr std::size_t kFixedBytes = 4 + 4 + 4 + 1 + 16 + 1 + 4;
constexpr std::size_t kCellBytes = 20;
constexpr std::size_t kMaxFileBytes = 1 << 20;

void PutU32(std::string& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Reads the file byte by byte, little-endian, whatever the host's order and alignment.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::int32_t I32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    // Not checked against the end: the caller must know that the byte is there. The unsigned cast
    // keeps bytes from 0x80 up from spilling sign bits into I32's upper bytes.
    std::uint8_t U8() { return static_cast<std::uint8_t>(bytes_[pos_++]); }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// The layout editor's units reach 17 across (its right edge), 12 down.
bool ValidRect(const CellRect& r) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= 17 &&
           r.bottom <= 12;
}

}  // namespace

FrameSettings::FrameSettings() {
    // As the engine starts: cell k shows camera k.
    for (int k = 0; k < kCells; ++k) cells[static_cast<std::size_t>(k)].camera = k;
}

std::string SettingsFile::Encode(const FrameSettings& settings, int channels) {
    std::string out;
    channels = std::max(channels, 0);
    // The extension record sits past the cells of this engine too, so that no reader takes it
    // for a cell of its own.
    const int records = settings.realTime ? std::max(channels, FrameSettings::kCells) + 1 : channels;
    // The count of records, not of channels: 16 channels give 16, or 21 with real-time playback
    // on; 32 give 33.
    PutU32(out, records);
    PutU32(out, settings.layout);
    for (int k = 0; k < records; ++k) {
        FrameSettings::Cell cell =
            k < FrameSettings::kCells ? settings.cells[static_cast<std::size_t>(k)] : FrameSettings::Cell{};
        // This k is at least kCells, so the cell is a default one and its camera stays -1.
        if (k == records - 1 && settings.realTime) cell.rect = {kExtensionMark, 1, 0, 0};
        PutU32(out, cell.rect.left);
        PutU32(out, cell.rect.top);
        PutU32(out, cell.rect.right);
        PutU32(out, cell.rect.bottom);
        PutU32(out, cell.camera);
    }
    PutU32(out, settings.bottomHeight);
    out += static_cast<char>(settings.columnExpanded ? 1 : 0);
    for (const std::int32_t v : settings.calendar) PutU32(out, v);
    out += static_cast<char>(settings.fit54 ? 1 : 0);
    PutU32(out, settings.language);
    return out;
}

std::optional<FrameSettings> SettingsFile::Decode(std::string_view bytes) {
    if (bytes.size() < kFixedBytes) return std::nullopt;
    Reader in(bytes);
    const std::int32_t channels = in.I32();
    // The sign is tested before the cast, which would make a negative count huge. 354 bytes leave
    // 320 after the fixed part, so only a count of 16 passes.
    if (channels < 0 || static_cast<std::size_t>(channels) != (bytes.size() - kFixedBytes) / kCellBytes ||
        (bytes.size() - kFixedBytes) % kCellBytes != 0) {
        return std::nullopt;
    }
    FrameSettings s;
    s.layout = in.I32();
    if (s.layout < -1) s.layout = -1;
    for (int k = 0; k < channels; ++k) {
        FrameSettings::Cell cell;
        cell.rect.left = in.I32();
        cell.rect.top = in.I32();
        cell.rect.right = in.I32();
        cell.rect.bottom = in.I32();
        cell.camera = in.I32();
        // Tested after all five values are read, so that a skipped record still moves the reader
        // on to the next.
        if (k >= FrameSettings::kCells) {  // a channel this engine does not have, or the extension
            if (k == channels - 1 && cell.rect.left == kExtensionMark) s.realTime = (cell.rect.top & 1) != 0;
            continue;
        }
        // An unset rect fails the check too and just becomes unset again. The camera is judged
        // separately and survives a bad rect.
        if (!ValidRect(cell.rect)) cell.rect = CellRect{};
        if (cell.camera < -1 || cell.camera >= FrameSettings::kCells) cell.camera = -1;
        s.cells[static_cast<std::size_t>(k)] = cell;
    }
    s.bottomHeight = std::max(in.I32(), 0);
    s.columnExpanded = in.U8() != 0;
    for (std::int32_t& v : s.calendar) v = in.I32();
    s.fit54 = in.U8() != 0;
    s.language = in.I32();
    if (s.language < 0) s.language = 0;
    return s;
}

FrameSettings SettingsFile::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string bytes;
    char chunk[4096];
    // The last, partial chunk fails the stream but still has a count, so it is kept; the next read
    // counts 0 and ends the loop.
    while (bytes.size() <= kMaxFileBytes && in.read(chunk, sizeof chunk).gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (bytes.size() > kMaxFileBytes) return {};
    return Decode(bytes).value_or(FrameSettings{});
}

bool SettingsFile::Write(const std::string& path, const FrameSettings& settings, int channels) {
    // Written beside and renamed, so that a crash while writing leaves the old file whole.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        const std::string bytes = Encode(settings, channels);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed here so that a write error shows before the rename replaces the old file.
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

}  // namespace tovira::ui
