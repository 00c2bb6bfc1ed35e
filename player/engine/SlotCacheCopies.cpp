// SlotCache: copying one slot of every shown camera now, several cameras at once, for the slot
// change that waits for it.

#include <algorithm>
#include <system_error>

#include "engine/SlotCache.h"

namespace tovira {
namespace {

bool ValidCamera(int camera) {
    return camera >= 0 && camera < archive::kCameras;
}
bool ValidSlot(int slot) {
    return slot >= 0 && slot < archive::kSlotsPerDay;
}

}  // namespace

// One CopySlotNow: its cameras are taken one at a time by each of its threads.
struct SlotCache::SlotCopy {
    struct Job {
        int camera, folder;
    };
    int slot = -1;
    std::string prefix;
    std::vector<Job> jobs;
    std::atomic<std::size_t> nextJob{0};
    // Guarded by the cache's mutex_ (copyDone_ is signalled at each change).
    std::uint32_t pending = 0;  // bits of the cameras whose copy has not ended
    bool videoMissing = false;
    bool anyCached = false;
    int running = 0;         // threads still taking jobs
    bool published = false;  // threads holds every thread started
    std::vector<platform::Thread> threads;
};

bool SlotCache::CopySlotNow(int slot, const char* prefix, Until until) {
    if (!ValidSlot(slot)) return false;
    if (capacity_ == 0 || engine_.dateCacheFolder().empty()) return true;
    ReapSlotCopies(false);
    auto copy = std::make_shared<SlotCopy>();
    copy->slot = slot;
    copy->prefix = prefix;
    bool anyCached = false;
    for (int camera = 0; camera < archive::kCameras; ++camera) {
        if (!engine_.isShown(camera) || !engine_.hasSlot(camera, slot)) continue;
        if (IsSlotCached(camera, slot)) {
            anyCached = true;
            continue;
        }
        copy->jobs.push_back({camera, engine_.folderOfSlot(camera, slot)});
        copy->pending |= 1u << camera;
    }
    if (copy->jobs.empty()) return true;
    const int threads = std::clamp(camerasAtOnce_.load(), 1, static_cast<int>(copy->jobs.size()));
    {
        std::lock_guard lock(mutex_);
        copy->running = threads;
        slotCopies_.push_back(copy);
    }
    std::vector<platform::Thread> started;
    bool runHere = false;
    for (int i = 0; i < threads; ++i) {
        try {
            started.emplace_back("slotcopy", [this, raw = copy.get()] { RunSlotCopy(*raw); });
        } catch (const std::system_error&) {
            // The threads that did start take every job; without any, this thread does.
            std::lock_guard lock(mutex_);
            copy->running -= threads - i - (i == 0 ? 1 : 0);
            runHere = i == 0;
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        copy->threads = std::move(started);
        copy->published = true;
        copyDone_.notify_all();
    }
    if (runHere) RunSlotCopy(*copy);
    const bool first = until == Until::FirstCached && playFirstIn_;
    std::unique_lock lock(mutex_);
    copyDone_.wait(lock, [&] { return copy->pending == 0 || (first && (anyCached || copy->anyCached)); });
    return !copy->videoMissing;
}

void SlotCache::RunSlotCopy(SlotCopy& copy) {
    for (std::size_t i = copy.nextJob++; i < copy.jobs.size(); i = copy.nextJob++) {
        const SlotCopy::Job job = copy.jobs[i];
        const bool opened = CopyCameraSlot(job.camera, copy.slot, job.folder, copy.prefix.c_str(), true);
        const bool cached = IsSlotCached(job.camera, copy.slot);
        std::lock_guard lock(mutex_);
        copy.videoMissing = copy.videoMissing || !opened;
        copy.anyCached = copy.anyCached || cached;
        copy.pending &= ~(1u << job.camera);
        copyDone_.notify_all();
    }
    std::lock_guard lock(mutex_);
    --copy.running;
    copyDone_.notify_all();
}

bool SlotCache::CopyPending(int camera, int slot) const {
    if (!ValidCamera(camera)) return false;
    std::lock_guard lock(mutex_);
    for (const auto& copy : slotCopies_) {
        if (copy->slot == slot && (copy->pending & (1u << camera)) != 0) return true;
    }
    return false;
}

void SlotCache::ReapSlotCopies(bool all) {
    std::lock_guard reap(reapMutex_);
    std::vector<std::shared_ptr<SlotCopy>> ended;
    {
        std::unique_lock lock(mutex_);
        const auto done = [](const std::shared_ptr<SlotCopy>& copy) {
            return copy->published && copy->running == 0;
        };
        if (all)
            copyDone_.wait(lock, [&] { return std::all_of(slotCopies_.begin(), slotCopies_.end(), done); });
        for (auto it = slotCopies_.begin(); it != slotCopies_.end();) {
            if (done(*it)) {
                ended.push_back(std::move(*it));
                it = slotCopies_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: the last steps of their threads take it.
    for (const auto& copy : ended) {
        for (platform::Thread& thread : copy->threads) thread.Join();
    }
}

void SlotCache::SetCopyPolicy(CopyPolicy policy) {
    camerasAtOnce_ = std::max(policy.camerasAtOnce, 1);
    playFirstIn_ = policy.playFirstIn;
}

void SlotCache::WaitForSlotCopies() {
    // The cameras still copying for the slot that plays come first.
    std::unique_lock lock(mutex_);
    copyDone_.wait(lock, [&] {
        return cancel_ || std::none_of(slotCopies_.begin(), slotCopies_.end(),
                                       [](const auto& copy) { return copy->pending != 0; });
    });
}

}  // namespace tovira
