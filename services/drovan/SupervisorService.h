#pragma once
// The drovan service body: one supervisor thread, no log and no sockets. Removing the installed
// service ends the recorder kernel first.

#include <atomic>

#include "Service.h"
#include "platform/Events.h"
#include "platform/Thread.h"

namespace tovira::drovan {

class CSupervisorService final : public ServiceBody {
  public:
    CSupervisorService() = default;
    ~CSupervisorService() override { Stop(); }

    bool Start() override;
    void Stop() override;
    void BeforeRemove() override;

  private:
    platform::ManualResetEvent stop_;
    std::atomic<bool> stopping_{false};
    platform::Thread supervisor_;
};

}  // namespace tovira::drovan
