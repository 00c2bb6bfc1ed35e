#pragma once
// The engine's archive: the mode (local disk or a server), the roots and their reader, the
// selected date, the folder slot files are opened from, the server and its cache folders, and
// which date folder holds each camera's slot (the presence rows).
//
// Threads: the configuration fields are written by the window thread only while no engine
// thread runs (CStorage::WaitForWorkers comes first in every configuration step) and read by all
// of them. The current day folder moves with the dispatcher's and the stepping's slot changes,
// and the caching thread reads the date's cache folder: both under folderMutex_. The presence
// rows are written by the window thread and read without a lock by the timeline's paint, the
// dispatcher and the caching thread: relaxed atomics, each byte stands alone.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "engine/ArchiveReader.h"

namespace tovira {

enum class ArchiveMode : std::int16_t { Local = 0, Network = 1 };

// The two files of a camera's slot.
enum class SlotFile { Index, Video };

class ArchiveState {
  public:
    static constexpr int kCameras = archive::kCameras;
    static constexpr int kSlots = archive::kSlotsPerDay;
    static constexpr int kMaxRemoteRoots = 256;

    ArchiveState();

    // --- Configuration: the window thread, no engine thread running ----------------------------
    ArchiveMode mode = ArchiveMode::Local;
    int boards = 0, ports = 0;
    std::vector<std::string> remoteRoots;
    std::unique_ptr<ArchiveReader> reader;
    std::string date, shownDate;
    std::string server;
    bool caching = false;
    int networkOption = 0;
    std::string cacheFolder;  // the server's folder below the cache base

    // --- The folders slot files come from: under folderMutex_ ----------------------------------
    std::string CurrentDayFolder() const;
    void SetCurrentDayFolder(std::string folder);
    std::string DateCacheFolder() const;
    void SetDateCacheFolder(std::string folder);
    // The current day folder becomes date folder `folder`; false when there is none.
    bool UseDateFolder(int folder);

    // --- Presence rows ----------------------------------------------------------------------
    void ClearPresence();
    void SetPresence(int camera, const std::array<std::uint8_t, kSlots>& row);
    // 0 when the camera has no recording in the slot, else 1 + the index of its date folder.
    std::uint8_t Presence(int camera, int slot) const;
    // The date folder (index) that holds the camera's slot, or -1.
    int CameraFolderOfSlot(int camera, int slot) const;
    // A slot file of the camera in the first of the date's folders that holds that camera's slot
    // (the current day folder when the presence rows do not list it).
    std::string SlotPath(int camera, int slot, SlotFile file) const;
    // The date folder's path and separator, or "" and '/' for an index out of range.
    std::string DateFolderPath(int folder) const;
    char DateFolderSeparator(int folder) const;

  private:
    mutable std::mutex folderMutex_;
    std::string currentDayFolder_;  // guarded by folderMutex_
    std::string dateCacheFolder_;   // guarded by folderMutex_
    std::array<std::array<std::atomic<std::uint8_t>, kSlots>, kCameras> presence_{};
};

}  // namespace tovira
