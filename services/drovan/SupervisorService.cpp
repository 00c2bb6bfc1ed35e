#include "SupervisorService.h"

#include <system_error>

#include "Home.h"
#include "Kernel.h"
#include "Supervisor.h"

namespace tovira::drovan {

bool CSupervisorService::Start() {
    try {
        supervisor_ = platform::Thread("drovan-loop", [this] { CSupervisor(stop_, report_).Run(); });
    } catch (const std::system_error&) {
        // The service runs on without its loop, as it would on a machine out of threads.
    }
    return true;
}

void CSupervisorService::Stop() {
    if (stopping_.exchange(true)) return;
    // The loop ends at its next wait; the recorder's programs it started run on.
    stop_.Set();
    if (supervisor_.Started()) supervisor_.Join();
}

void CSupervisorService::BeforeRemove() {
    EndKernel(ReadHome());
}

}  // namespace tovira::drovan
