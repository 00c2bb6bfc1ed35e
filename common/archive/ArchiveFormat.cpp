/*
 * Turns the archive's names and bytes into typed values and back: day folders, slot files, paths,
 * index and frame records, camera names. Nothing here keeps state or touches the disk; callers
 * pass in names or bytes and get values back. Both record parsers read their fields through
 * GetInt32 and the path builders all end in JoinPath, so byte order and separators are each
 * decided in one place.
 */
#include "ArchiveFormat.h"

#include <cstdio>

namespace tovira::archive {

// Looser than ParseDateName: "99-99-9999" passes here but is no date there.
bool IsDayFolderName(std::string_view name) {
    if (name.size() != 10) return false;
    for (const char c : name) {
        if (!(c == '-' || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

std::string DateName(int day, int month, int year) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", day, month, year);
    return text;
}

std::optional<Date> ParseDateName(std::string_view name) {
    if (name.size() != 10 || name[2] != '-' || name[5] != '-') return std::nullopt;
    int fields[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 3, 6}, lengths[3] = {2, 2, 4};
    for (int f = 0; f < 3; ++f) {
        for (std::size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            if (name[i] < '0' || name[i] > '9') return std::nullopt;
            fields[f] = fields[f] * 10 + (name[i] - '0');
        }
    }
    const Date date{fields[0], fields[1], fields[2]};
    // February has 29 days here, so the leap-year test below has just that one day left to refuse.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be tested before it indexes kDays; the order of the || operands guarantees
    // that.
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > kDays[date.month - 1])
        return std::nullopt;
    // 29-02-2000 is accepted by the 400 rule, 29-02-1900 is refused by the 100 rule.
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    if (date.month == 2 && date.day == 29 && !leap) return std::nullopt;
    return date;
}

std::string JoinPath(std::string_view folder, std::string_view name, char sep) {
    std::string path(folder);
    // Either kind of separator at the end counts, whatever `sep` is. An empty folder adds none,
    // which keeps the result relative.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += sep;
    path += name;
    return path;
}

std::optional<int> SlotOfFileName(std::string_view name, std::string_view extension) {
    const auto dot = name.find('.');
    // One to three characters may stand before the dot, and the exact length check keeps the
    // extension loop inside `name`; "17.vid.bak" fails here.
    if (dot == 0 || dot == std::string_view::npos || dot > 3 || name.size() != dot + 1 + extension.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(name[dot + 1 + i]) != lower(extension[i])) return std::nullopt;
    }
    // "0.vid" is slot 0, but "07.vid" is refused, so a slot has only one accepted number.
    if (dot > 1 && name[0] == '0') return std::nullopt;
    int slot = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        slot = slot * 10 + (name[i] - '0');
    }
    // Three digits reach 999, while the last slot of a day is 719.
    if (slot >= kSlotsPerDay) return std::nullopt;
    return slot;
}

std::string CameraFolder(std::string_view dayFolder, int camera, char sep) {
    return JoinPath(dayFolder, "cam" + std::to_string(camera), sep);
}

std::string IndexPath(std::string_view dayFolder, int camera, int slot, char sep) {
    return JoinPath(CameraFolder(dayFolder, camera, sep), std::to_string(slot) + ".idx", sep);
}

std::string VideoPath(std::string_view dayFolder, int camera, int slot, char sep) {
    return JoinPath(CameraFolder(dayFolder, camera, sep), std::to_string(slot) + ".vid", sep);
}

std::string NamesPath(std::string_view dayFolder, char sep) {
    return JoinPath(dayFolder, "names.cam", sep);
}

void PutInt32(std::uint8_t* out, std::int32_t value) {
    // Shifts work on the unsigned form, so negative values keep their two's complement bytes: -2
    // is written as FE FF FF FF.
    const auto u = static_cast<std::uint32_t>(value);
    out[0] = static_cast<std::uint8_t>(u);
    out[1] = static_cast<std::uint8_t>(u >> 8);
    out[2] = static_cast<std::uint8_t>(u >> 16);
    out[3] = static_cast<std::uint8_t>(u >> 24);
}

std::int32_t GetInt32(const std::uint8_t* in) {
    // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more would be
    // shifted into the sign bit.
    const std::uint32_t u = std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 |
                            std::uint32_t{in[3]} << 24;
    return static_cast<std::int32_t>(u);
}

std::vector<IndexRecord> ParseIndex(std::span<const std::uint8_t> bytes) {
    std::vector<IndexRecord> records;
    records.reserve(bytes.size() / kIndexRecordSize);
    // For 20 bytes this takes the records at 0 and 8 and stops at 16, because 24 is past the end.
    for (std::size_t at = 0; at + kIndexRecordSize <= bytes.size(); at += kIndexRecordSize) {
        records.push_back({GetInt32(&bytes[at]), GetInt32(&bytes[at + 4])});
    }
    return records;
}

FrameHeader ParseFrameHeader(std::span<const std::uint8_t, kFrameHeaderSize> bytes) {
    // The length is reread as unsigned, so a stored -1 becomes 4294967295, which IsShowableLength
    // refuses.
    return {GetInt32(bytes.data()), static_cast<std::uint32_t>(GetInt32(bytes.data() + 4))};
}

namespace {

// The decimal number at the start of `text` in the manner of atoi: optional blanks, a sign,
// digits; 0 when there are none. Saturates instead of overflowing.
long LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once the value reaches a million, further digits are consumed but not added, so it stays
        // below ten million and fits a 32-bit long.
        if (value < 1000000) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

int CameraOfNamesLine(std::string_view line) {
    // A number without at least one character after it names no camera; this also makes substr(2)
    // in ParseNamesCam non-empty.
    if (line.size() <= 2) return -1;
    // The first two characters are the camera's number; "7 Gate" and "07Gate" both name camera 7
    // counted from 1, so a one-digit number followed by a blank is taken as it stands.
    const long number = LeadingNumber(line.substr(0, 2));
    if (number < 1 || number > kCameras) return -1;
    return static_cast<int>(number) - 1;
}

CameraNames ParseNamesCam(std::span<const std::uint8_t> bytes) {
    CameraNames result;
    // A line cut by this limit has lost its LF and is therefore dropped, not stored shortened.
    if (bytes.size() > kMaxNamesBytes) bytes = bytes.first(kMaxNamesBytes);
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        // A CR before the LF belongs to the name, as the recorder reads it.
        std::string_view line(reinterpret_cast<const char*>(bytes.data()) + start,
                              std::min(i - start, kMaxNameLine));
        start = i + 1;
        const int camera = CameraOfNamesLine(line);
        // When several lines name the same camera, the last one wins. "07Gate" stores "Gate" at
        // index 6.
        if (camera >= 0) result.names[static_cast<std::size_t>(camera)] = std::string(line.substr(2));
    }
    return result;  // a last line without LF is not a line
}

}  // namespace tovira::archive
