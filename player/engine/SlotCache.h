#pragma once
// The local cache of a remote archive's slots: each slot's two files copied byte for byte into
// the cache folder of the date, at most `capacity` slots per camera, the oldest evicted first.
// Copies are made synchronously before a slot is opened, and ahead of time by one caching
// thread for the neighbouring slots.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "ArchiveFormat.h"
#include "Log.h"
#include "platform/Thread.h"

namespace tovira {

class ArchiveAccess;

class SlotCache {
public:
    static constexpr int kMaxCapacity = 1000;
    static constexpr std::size_t kCopyPiece = 16384;

    // What the cache needs of the engine, asked at the moment of use.
    struct Engine {
        std::function<ArchiveAccess&()> access;               // the server's archive
        std::function<std::string()> dateCacheFolder;         // local folder of the date's copies
        std::function<int(int slot)> folderOfSlot;             // date-folder index or -1
        std::function<std::string(int folder)> dayFolderPath;  // server path of a date folder
        std::function<char(int folder)> separator;             // of that server path
        std::function<bool(int camera)> isShown;
        std::function<bool(int camera, int slot)> hasSlot;    // slot presence
        std::function<int(int slot, int direction)> findNextSlot;
    };

    SlotCache(CLog& log, Engine engine);
    SlotCache(const SlotCache&) = delete;
    SlotCache& operator=(const SlotCache&) = delete;
    // Waits for a caching thread still running.
    ~SlotCache();

    void SetCacheCapacity(int slots);
    int Capacity() const { return capacity_; }
    bool IsSlotCached(int camera, int slot) const;
    void RegisterCachedSlot(int camera, int slot);
    bool ScanCache(int camera);
    // Local path of a cached slot file (extension "vid" or "idx").
    std::string CachedPath(int camera, int slot, const char* extension) const;

    // Copies slot `slot` of every shown camera that has it and is not cached, from date folder
    // `folder`. `prefix` names the caller in the log ("Dispatcher", "GoNextSlotNetwork").
    // False when a video file could not be opened on the server: the slot change fails.
    bool CopySlotNow(int slot, int folder, const char* prefix);

    // Starts the caching thread for the neighbours of `currentSlot` unless one is running
    // (then false, and the caller logs that caching was cancelled).
    bool StartCaching(int currentSlot, int direction);
    bool CachingRunning() const { return cachingRunning_; }
    void WaitForCaching();

    // Deletes a folder's contents recursively, and the folder itself when `removeItself`.
    static bool DeleteTree(const std::string& folder, bool removeItself);

private:
    CLog& log_;
    Engine engine_;
    std::atomic<int> capacity_ {0};
    // State and ring: the caching thread writes only slots other than the one playing; a mutex
    // keeps the two copy paths from writing the same cache file at once.
    mutable std::mutex mutex_;
    std::array<std::array<std::uint8_t, archive::kSlotsPerDay>, archive::kCameras> state_ {};  // guarded by mutex_
    std::array<std::array<int, kMaxCapacity>, archive::kCameras> ring_ {};                    // guarded by mutex_
    std::array<int, archive::kCameras> ringPosition_ {};                                      // guarded by mutex_
    std::atomic<bool> cachingRunning_ {false};
    platform::Thread cachingThread_;
};

}  // namespace tovira
