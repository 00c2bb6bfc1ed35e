/*
 * Decides whether a second copy is up from a marker file plus a process count, so a file left
 * behind by a crash does not block a start on its own.
 */
#include "SingleInstance.h"

#include <filesystem>
#include <fstream>

#include "platform/ProcessList.h"

namespace tovira::ui {

namespace fs = std::filesystem;

std::string SingleInstance::PidPath() const {
    return (fs::path(home_) / kPidFile).string();
}

bool SingleInstance::PidFileExists() const {
    std::ifstream in(PidPath(), std::ios::binary);
    return static_cast<bool>(in);
}

bool SingleInstance::AnotherCopyRuns() const {
    if (!PidFileExists()) return false;
    return CountRunning(OwnExecutableName()) > 1;
}

bool SingleInstance::WritePidFile(std::uint32_t pid, std::uint32_t window) const {
    std::ofstream out(PidPath(), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    char bytes[8];
    // Shifts fix the byte order whatever the machine: pid 0x1234 is stored as 34 12 00 00, with
    // the window id in bytes 4 to 7.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((pid >> (8 * i)) & 0xFF);
        bytes[4 + i] = static_cast<char>((window >> (8 * i)) & 0xFF);
    }
    out.write(bytes, sizeof bytes);
    // Flushed here because a failure during the destructor's close would go unreported.
    return static_cast<bool>(out.flush());
}

void SingleInstance::RemovePidFile() const {
    std::error_code ec;
    fs::remove(PidPath(), ec);
}

std::string SingleInstance::OwnExecutableName() {
    return platform::OwnExecutableName();
}

int SingleInstance::CountRunning(const std::string& name) {
    return platform::CountProcessesNamed(name);
}

}  // namespace tovira::ui
