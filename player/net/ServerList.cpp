/*
 * Turns server records into a file of fixed-size pieces and back. Reading goes through
 * ParseServerList, which accepts input of any length; writing builds a complete temporary file
 * beside the target and renames it only after every record and the sync have succeeded.
 */
#include "net/ServerList.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/File.h"

namespace tovira {

namespace {
constexpr std::size_t kTextField = 512;  // name and cache folder, each NUL-terminated
}  // namespace

std::vector<wire::ServerRecord> ParseServerList(std::span<const std::uint8_t> bytes) {
    std::vector<wire::ServerRecord> records;
    for (std::size_t at = 0; at < bytes.size(); at += wire::kServerRecordSize) {
        std::array<std::uint8_t, wire::kServerRecordSize> record{};
        // With 1036-byte records, 2100 bytes give three: two whole ones and a last with n = 2100 -
        // 2072 = 28 bytes, the rest zero from the initializer.
        const std::size_t n = std::min(wire::kServerRecordSize, bytes.size() - at);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, record.begin());
        wire::ServerRecord r = wire::DecodeServerRecord(record);
        // A text that fills its field without a NUL keeps what a record can hold with one, so
        // that the list reads back as it is written.
        if (r.name.size() >= kTextField) r.name.resize(kTextField - 1);
        if (r.cacheFolder.size() >= kTextField) r.cacheFolder.resize(kTextField - 1);
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<wire::ServerRecord> ReadServerList(const std::string& path) {
    const std::optional<std::string> bytes = platform::ReadFileBytes(path, kMaxListBytes);
    if (!bytes) return {};
    // The span only borrows bytes, which lives until the parse has returned.
    return ParseServerList(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

bool WriteServerList(const std::string& path, const std::vector<wire::ServerRecord>& records) {
    const std::string temporary = path + ".new";
    {
        platform::File file;
        if (!file.Open(temporary, platform::File::Mode::WriteTruncate)) return false;
        for (const wire::ServerRecord& record : records) {
            const auto bytes = wire::EncodeServerRecord(record);
            if (!file.Write(bytes.data(), bytes.size())) {
                file.Close();
                std::remove(temporary.c_str());
                return false;
            }
        }
        // Syncing before the rename lets a late write error show while the old list is still in
        // place.
        if (!file.Sync()) {
            file.Close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    // The inner scope has ended, so file is destroyed before its name changes.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tovira
