#include "platform/Syslog.h"

#include <syslog.h>

#include <mutex>

namespace tovira::platform {

void SystemLogInfo(const std::string& ident, const std::string& text) {
    static std::once_flag opened;
    static std::string kept;  // openlog keeps the pointer, not the text
    std::call_once(opened, [&] {
        kept = ident;
        ::openlog(kept.c_str(), LOG_PID, LOG_DAEMON);
    });
    ::syslog(LOG_INFO, "%s", text.c_str());
}

}  // namespace tovira::platform
