#pragma once
// The system log, where a service's reports go when a service manager runs it.

#include <string>

namespace tovira::platform {

// One informational line under `ident` (kept for the process's life, as syslog requires).
void SystemLogInfo(const std::string& ident, const std::string& text);

}  // namespace tovira::platform
