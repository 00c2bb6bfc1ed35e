#pragma once
// One connection of the directory service: listings (find first, find next) and the presence
// queries of slots and cameras, any number of requests in a row.

#include <array>
#include <optional>
#include <string>

#include "PathGuard.h"
#include "Streams.h"
#include "Wire.h"
#include "platform/Find.h"

namespace tovira::kalmor {

class DirSession {
  public:
    DirSession(ByteStream& stream, const PathGuard& guard) : stream_(stream), guard_(guard) {}
    DirSession(const DirSession&) = delete;
    DirSession& operator=(const DirSession&) = delete;

    // Serves requests until the client finishes or closes, a request does not parse or a send fails.
    void Serve();

  private:
    // False ends the connection.
    bool Handle(std::uint8_t command);
    // A path of 1 to 254 bytes after its int32 length; its text ends at a NUL.
    bool ReceivePath(std::string& path);
    bool FindFirst();
    bool FindNext();
    bool SlotPresence();
    bool CamerasOfSlot();
    bool CamerasWithRecordings();

    // Moves the search to its next entry that may be shown (from the current one with `current`).
    bool Advance(bool current);
    bool SendEntry(std::int32_t result);
    // True when `name` (any case) is in `folder`, the folder having passed the guard.
    bool HoldsEntry(const std::string& folder, const std::string& name) const;
    std::optional<std::string> CameraFolder(const std::string& dayFolder, int camera) const;

    ByteStream& stream_;
    const PathGuard& guard_;
    // The open search: its folder (resolved) and whether it is an archive root.
    platform::FindFile find_;
    bool searching_ = false;
    std::string searchFolder_;
    bool searchAtRoot_ = false;
    // 'e' after the last match repeats the entry sent before.
    std::array<std::uint8_t, wire::kDirEntrySize> lastEntry_{};
};

}  // namespace tovira::kalmor
