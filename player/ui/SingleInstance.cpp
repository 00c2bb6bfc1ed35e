#include "SingleInstance.h"

#include <filesystem>
#include <fstream>

namespace tovira::ui {
namespace {

namespace fs = std::filesystem;

// The executable's file name from a /proc exe link; a replaced file's link ends in " (deleted)".
std::string ExecutableName(const fs::path& link) {
    std::error_code ec;
    std::string target = fs::read_symlink(link, ec).string();
    if (ec) return {};
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted))
        target.resize(target.size() - kDeleted.size());
    return fs::path(target).filename().string();
}

}  // namespace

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
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((pid >> (8 * i)) & 0xFF);
        bytes[4 + i] = static_cast<char>((window >> (8 * i)) & 0xFF);
    }
    out.write(bytes, sizeof bytes);
    return static_cast<bool>(out.flush());
}

void SingleInstance::RemovePidFile() const {
    std::error_code ec;
    fs::remove(PidPath(), ec);
}

std::string SingleInstance::OwnExecutableName() {
    return ExecutableName("/proc/self/exe");
}

int SingleInstance::CountRunning(const std::string& name) {
    if (name.empty()) return 0;
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
        if (ExecutableName(it->path() / "exe") == name) ++count;
    }
    return count;
}

}  // namespace tovira::ui
