/*
 * Thin wrappers over the system's clock, disk, folder and environment calls, plus one process-wide
 * exit hook. The hook is held in an atomic pointer, so SetBeforeExitNow and RunBeforeExitNow may
 * be called from different threads.
 */
#include "platform/System.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

namespace tovira::platform {

LocalTime Now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<std::uint64_t> FreeDiskBytes(const std::string& path) {
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    // Block counts are in units of f_frsize, not f_bsize.
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st {};
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

void PrepareOffscreenGui() {
    // The final 0 keeps a value that is already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return;
    const std::string folder = "/tmp/runtime-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

namespace {
std::atomic<void (*)()> beforeExitNow{nullptr};
}  // namespace

void SetBeforeExitNow(void (*hook)()) {
    beforeExitNow = hook;
}

void RunBeforeExitNow() {
    if (const auto hook = beforeExitNow.load()) hook();
}

}  // namespace tovira::platform
