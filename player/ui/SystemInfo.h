#pragma once
// CSystemInfo, the sampler behind the system information window: once a second it reads this
// process's and the whole system's processor times and keeps the percentages of the last
// second. It also answers the disk values of a path and the process's memory counters. Where
// the values come from (and the clock, and the processor count) is a Source, so that a test can
// hand it times of its own.

#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/SystemStats.h"

namespace tovira::ui {

class CSystemInfo {
  public:
    static constexpr int kSampleMs = 1000;

    class Source {
      public:
        virtual ~Source() = default;
        virtual int Processors() = 0;
        virtual std::int64_t Clock100ns() = 0;  // monotonic
        virtual std::optional<platform::ProcessCpuTimes> ProcessTimes() = 0;
        // Nullopt when the system's times cannot be read: then only the process is sampled.
        virtual std::optional<platform::SystemCpuTimes> SystemTimes() = 0;
        virtual std::optional<platform::DiskSpace> Disk(const std::string& path) = 0;
        virtual std::optional<platform::ProcessMemory> Memory() = 0;
    };
    // This machine and this process.
    static std::unique_ptr<Source> SystemSource();

    struct DiskValues {
        std::int64_t sizeMb = 0, freeMb = 0;
        int freePercent = 0;
    };

    // With `start` false nothing is prepared and nothing is sampled (a disk-space query only);
    // with true the processor count is taken and sampling starts, once a second.
    explicit CSystemInfo(bool start, std::unique_ptr<Source> source = SystemSource());

    // One sample: the percentages of the time since the previous one.
    void Sample();
    double ProcessUserPercent() const { return processUser_; }
    double ProcessKernelPercent() const { return processKernel_; }
    // User and kernel time together: what the player takes of the whole machine.
    double ProcessPercent() const { return processUser_ + processKernel_; }
    double SystemIdlePercent() const { return systemIdle_; }
    double SystemUserPercent() const { return systemUser_; }
    // False until two samples of the system's times were taken.
    bool HasSystemValues() const { return hasSystem_; }
    int Processors() const { return processors_; }

    // Size, free megabytes and the free percentage of the disk that holds `path`; all 0 when
    // the query fails.
    DiskValues Disk(const std::string& path) const;
    // The process memory counter `index` in the order of the system's record (1 page faults,
    // 2 working set in bytes, 3 peak working set); counters Linux does not keep are 0; -1 for an
    // index outside 0 to 8 or when the query fails.
    std::int64_t MemoryValue(int index) const;

    bool Sampling() const { return timer_.isActive(); }

  private:
    std::unique_ptr<Source> source_;
    int processors_ = 1;
    QTimer timer_;

    std::int64_t clock_ = 0;
    std::optional<platform::ProcessCpuTimes> process_;
    std::optional<platform::SystemCpuTimes> system_;
    double processUser_ = 0, processKernel_ = 0, systemIdle_ = 0, systemUser_ = 0;
    bool hasSystem_ = false;
};

}  // namespace tovira::ui
