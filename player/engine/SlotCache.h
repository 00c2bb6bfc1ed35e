#pragma once
// The local cache of a remote archive's slots: each slot's two files copied byte for byte into
// the cache folder of the date, at most `capacity` slots per camera, the oldest evicted first.
// Copies are made before a slot is opened, several cameras at once, and ahead of time by one
// caching thread for the neighbouring slots.
//
// A copy is written under a temporary name and renamed into place only when both files of the
// slot are whole and on disk, so a cached name on disk always holds a whole file, also after a
// crash. Only one copier works on a camera's slot at a time; a second one waits for it and then
// finds the slot cached.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "Log.h"
#include "engine/Direction.h"
#include "net/RemoteFile.h"
#include "platform/Thread.h"

namespace tovira {

class ArchiveAccess;

class SlotCache {
  public:
    static constexpr int kMaxCapacity = 1000;
    static constexpr std::uint32_t kCopyPiece = CRemoteFile::kCopyPiece;
    static constexpr int kCopyDepth = CRemoteFile::kCopyDepth;  // read requests in flight while copying
    // Appended to a cached file's name while it is being written.
    static constexpr const char* kPartSuffix = ".part";
    // Cameras of one slot copied at once: enough to fill a loopback link, few enough that the
    // first camera is in long before the last.
    static constexpr int kCamerasAtOnce = 4;

    // How CopySlotNow copies. {1, false} copies one camera after another and lets nothing play
    // before all are in.
    struct CopyPolicy {
        int camerasAtOnce = kCamerasAtOnce;
        bool playFirstIn = true;  // CopySlotNow may return when the first camera is cached
    };
    enum class Until { AllCopied, FirstCached };

    // What the cache needs of the engine, asked at the moment of use (also from the caching
    // thread).
    struct Engine {
        std::function<ArchiveAccess&()> access;                 // the server's archive
        std::function<std::string()> dateCacheFolder;           // local folder of the date's copies
        std::function<int(int camera, int slot)> folderOfSlot;  // date-folder index or -1
        std::function<std::string(int folder)> dayFolderPath;   // server path of the date's folder
        std::function<char(int folder)> separator;              // of that server path
        std::function<bool(int camera)> isShown;
        std::function<bool(int camera, int slot)> hasSlot;  // slot presence
        std::function<int(int slot, Direction direction)> findNextSlot;
    };

    SlotCache(CLog& log, Engine engine);
    SlotCache(const SlotCache&) = delete;
    SlotCache& operator=(const SlotCache&) = delete;
    // Ends a caching thread still running: its copy in progress is abandoned.
    ~SlotCache();

    // Slots kept per camera, at most kMaxCapacity. 0 caches nothing: then read slots through the
    // network as with caching off. A smaller capacity evicts each camera's oldest slots at once.
    void SetCacheCapacity(int slots);
    int Capacity() const { return capacity_; }
    // True when both files of the slot lie whole in the cache folder of the date. The tables
    // belong to the folder they were built for: after a change of date a camera counts nothing
    // as cached until its ScanCache (or a new copy).
    bool IsSlotCached(int camera, int slot) const;
    // Records a cached slot as the camera's newest, deleting the files of the oldest when the
    // camera holds `capacity` slots. A slot already recorded stays where it is.
    void RegisterCachedSlot(int camera, int slot);
    // Rebuilds the camera's state and ring from the files in the cache folder of the date, in
    // slot order. Returns true.
    bool ScanCache(int camera);
    // Local path of a cached slot file (extension "vid" or "idx"); empty without a cache folder
    // of the date. Built from the numbers alone.
    std::string CachedPath(int camera, int slot, const char* extension) const;
    // The folder below `cacheBase` that holds a server's dates: Temp, then its address in hex.
    static std::string ServerFolder(const std::string& cacheBase, const std::string& server);

    // Copies slot `slot` of every shown camera that has it and is not cached, each from the date
    // folder that holds that camera's slot, CopyPolicy::camerasAtOnce cameras at a time.
    // `prefix` names the caller in the log ("Dispatcher", "GoNextSlotNetwork"). Returns when
    // every copy has ended, or with Until::FirstCached as soon as one camera of the slot is
    // cached (or every copy has ended): the others go on copying, and CopyPending tells which.
    // False when a video file could not be opened on the server by then (or the slot is out of
    // range): the slot change fails. With capacity 0 or no cache folder of the date nothing is
    // copied and the answer is true.
    bool CopySlotNow(int slot, const char* prefix, Until until = Until::AllCopied);
    // True while a copy started by CopySlotNow has the camera's slot still to do.
    bool CopyPending(int camera, int slot) const;
    void SetCopyPolicy(CopyPolicy policy);
    // The same for one camera, whether shown or not, from date folder `folder`.
    bool CopyCameraSlot(int camera, int slot, int folder, const char* prefix);

    // Starts the caching thread for the neighbours of `currentSlot` unless one is running or
    // the capacity is 0 (then false, and the caller logs that caching was cancelled). Throws
    // std::system_error when no thread can be started.
    bool StartCaching(int currentSlot, Direction direction);
    bool CachingRunning() const { return cachingRunning_; }
    void WaitForCaching();
    // Asks a running caching thread and the copies CopySlotNow left running to abandon their
    // copies, and waits for them.
    void StopCaching();

    // Deletes a folder's contents recursively, and the folder itself when `removeItself`.
    static bool DeleteTree(const std::string& folder, bool removeItself);

  private:
    class Claim;
    struct NeighbourTexts;
    struct SlotCopy;

    bool CopyCameraSlot(int camera, int slot, int folder, const char* prefix, bool cancellable);
    void RunSlotCopy(SlotCopy& copy);
    // Joins the threads of finished slot copies; all of them, waiting, with `all`.
    void ReapSlotCopies(bool all);
    // Until no copy CopySlotNow started has a camera left to do, or a stop.
    void WaitForSlotCopies();
    // Puts a claimed slot's two copied files on disk and renames them into place.
    bool SyncAndCommit(Claim& claim);
    void RunCaching(int currentSlot, Direction direction);
    void CacheNeighbour(int slot, const NeighbourTexts& texts);
    bool CopyNeighbourFile(const NeighbourTexts& texts, const Claim& claim, bool video,
                           const std::string& serverPath);
    // Reads `from` to its end into `tempPath`, creating the camera folder; false on any failure.
    // The bytes reach the disk in SyncAndCommit.
    bool CopyFile(CRemoteFile& from, const std::string& cameraFolder, const std::string& tempPath,
                  bool cancellable);
    // Under mutex_: forget the camera's tables when they describe another date's folder.
    void FollowFolder(int camera, const std::string& folder);
    // Under mutex_: the ring step of RegisterCachedSlot.
    void RegisterLocked(int camera, int slot, const std::string& folder);
    static void DeleteSlotFiles(const std::string& folder, int camera, int slot);

    CLog& log_;
    const Engine engine_;
    std::atomic<int> capacity_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<int> camerasAtOnce_{kCamerasAtOnce};
    std::atomic<bool> playFirstIn_{true};
    // Held while one camera's copies go to disk: the first camera copied is the first to play,
    // instead of sharing the disk with every copy that ends beside it.
    std::mutex syncTurn_;

    // Guarded by mutex_: each camera's state, ring and the date cache folder they describe, and
    // the slots a copier is working on (copyDone_ is signalled when one finishes).
    mutable std::mutex mutex_;
    std::condition_variable copyDone_;
    std::array<std::array<std::uint8_t, archive::kSlotsPerDay>, archive::kCameras> state_{};
    std::array<std::array<int, kMaxCapacity>, archive::kCameras> ring_{};
    std::array<int, archive::kCameras> ringPosition_{};
    std::array<std::string, archive::kCameras> tableFolder_{};
    std::array<std::array<bool, archive::kSlotsPerDay>, archive::kCameras> copying_{};
    // The slot copies CopySlotNow started, until their threads are joined.
    std::vector<std::shared_ptr<SlotCopy>> slotCopies_;
    std::mutex reapMutex_;  // one joiner of slotCopies_' threads at a time

    std::atomic<bool> cachingRunning_{false};
    // Guarded by threadMutex_: started by the dispatcher, waited for by whoever stops it.
    std::mutex threadMutex_;
    platform::Thread cachingThread_;
};

}  // namespace tovira
