#pragma once
// The drovan service body: one supervisor thread, no log file and no sockets; its few lines go
// where the shell's reports go. Removing the installed service ends the recorder kernel first.

#include <atomic>
#include <functional>
#include <string>

#include "ServiceShell.h"
#include "platform/Events.h"
#include "platform/Thread.h"

namespace tovira::drovan {

class CSupervisorService final : public ServiceBody {
  public:
    // `report` takes the loop's log lines (the shell's Report).
    explicit CSupervisorService(std::function<void(const std::string&)> report)
        : report_(std::move(report)) {}
    ~CSupervisorService() override { Stop(); }

    bool Start() override;
    void Stop() override;
    void BeforeRemove() override;

  private:
    std::function<void(const std::string&)> report_;
    platform::ManualResetEvent stop_;
    std::atomic<bool> stopping_{false};
    platform::Thread supervisor_;
};

}  // namespace tovira::drovan
