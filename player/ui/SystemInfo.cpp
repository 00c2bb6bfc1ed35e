/*
 * Turns running totals of processor time into percentages by comparing each reading with the one
 * before. The constructor takes the first reading as a baseline; after that the timer calls
 * Sample, which computes the shares and stores the new reading for the next call. The percentage
 * getters return what the last sample left, while Disk and MemoryValue ask the source anew on
 * every call.
 */
#include "SystemInfo.h"

#include <algorithm>

namespace tovira::ui {
namespace {

class MachineSource final : public CSystemInfo::Source {
  public:
    int Processors() override { return platform::ProcessorCount(); }
    std::int64_t Clock100ns() override { return platform::MonotonicTicks100ns(); }
    std::optional<platform::ProcessCpuTimes> ProcessTimes() override {
        return platform::ReadProcessCpuTimes();
    }
    std::optional<platform::SystemCpuTimes> SystemTimes() override { return platform::ReadSystemCpuTimes(); }
    std::optional<platform::DiskSpace> Disk(const std::string& path) override {
        return platform::QueryDiskSpace(path);
    }
    std::optional<platform::ProcessMemory> Memory() override { return platform::ReadProcessMemory(); }
};

// The share of `part` in `whole`, in percent, 0 to 100.
double Percent(double part, double whole) {
    return whole > 0 ? std::clamp(part / whole * 100.0, 0.0, 100.0) : 0.0;
}

std::uint64_t Delta(std::uint64_t now, std::uint64_t before) {
    // The totals are unsigned, so a total that went back would wrap to a huge difference; it
    // counts as no progress instead.
    return now > before ? now - before : 0;
}

}  // namespace

std::unique_ptr<CSystemInfo::Source> CSystemInfo::SystemSource() {
    return std::make_unique<MachineSource>();
}

CSystemInfo::CSystemInfo(bool start, std::unique_ptr<Source> source) : source_(std::move(source)) {
    timer_.setObjectName(QStringLiteral("sampler"));
    if (!start) return;
    // At least one processor, since the count multiplies the capacity that Sample divides by.
    processors_ = std::max(source_->Processors(), 1);
    clock_ = source_->Clock100ns();
    process_ = source_->ProcessTimes();
    system_ = source_->SystemTimes();
    timer_.setInterval(kSampleMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Sample(); });
    timer_.start();
}

void CSystemInfo::Sample() {
    // The interval actually passed, not the timer's nominal second: a late timer would
    // otherwise show more than 100 %.
    const std::int64_t clock = source_->Clock100ns();
    const double elapsed = static_cast<double>(std::max<std::int64_t>(clock - clock_, 0));
    clock_ = clock;
    const auto process = source_->ProcessTimes();
    if (process && process_) {
        // What all processors could have delivered in the interval, in 100 ns units. One second on
        // 4 processors is 40,000,000, so 10,000,000 of user time shows as 25 %.
        const double capacity = elapsed * processors_;
        processUser_ = Percent(static_cast<double>(Delta(process->user, process_->user)), capacity);
        processKernel_ = Percent(static_cast<double>(Delta(process->kernel, process_->kernel)), capacity);
    }
    // Stored even when the read failed: the next sample then has no baseline and leaves the old
    // percentages standing, and the one after it computes again.
    process_ = process;
    const auto system = source_->SystemTimes();
    // Cleared first, so a failed read or a total that did not move reports no system value,
    // although the old idle and user figures stay in their fields.
    hasSystem_ = false;
    if (system && system_) {
        const double total = static_cast<double>(Delta(system->total, system_->total));
        if (total > 0) {
            systemIdle_ = Percent(static_cast<double>(Delta(system->idle, system_->idle)), total);
            systemUser_ = Percent(static_cast<double>(Delta(system->user, system_->user)), total);
            hasSystem_ = true;
        }
    }
    system_ = system;
}

CSystemInfo::DiskValues CSystemInfo::Disk(const std::string& path) const {
    const auto space = source_->Disk(path);
    if (!space || space->totalBytes == 0) return {};
    constexpr std::uint64_t kMb = 1024 * 1024;
    DiskValues values;
    values.sizeMb = static_cast<std::int64_t>(space->totalBytes / kMb);
    values.freeMb = static_cast<std::int64_t>(space->availableBytes / kMb);
    // The bar tells the same free space as the figures: what the user may still write (df's
    // "Avail"), not the blocks kept back for the system.
    values.freePercent = static_cast<int>(
        Percent(static_cast<double>(space->availableBytes), static_cast<double>(space->totalBytes)));
    return values;
}

std::int64_t CSystemInfo::MemoryValue(int index) const {
    // Indexes 0 and 4 to 8 pass this check and end in the default case as 0, which keeps them
    // apart from the -1 of a failure.
    if (index < 0 || index > 8) return -1;
    const auto memory = source_->Memory();
    if (!memory) return -1;
    switch (index) {
        case 1:
            return static_cast<std::int64_t>(memory->pageFaults);
        case 2:
            return static_cast<std::int64_t>(memory->workingSetBytes);
        case 3:
            return static_cast<std::int64_t>(memory->peakWorkingSetBytes);
        default:
            return 0;
    }
}

}  // namespace tovira::ui
