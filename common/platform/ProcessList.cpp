/*
 * Counts running programs by resolving the `exe` link of each numbered folder under a /proc-like
 * root and comparing file names. The calling process is counted too when its name matches.
 */
#include "platform/ProcessList.h"

#include <filesystem>
#include <string_view>

namespace tovira::platform {

namespace fs = std::filesystem;

std::string ExecutableName(const std::string& exeLink) {
    std::error_code ec;
    std::string target = fs::read_symlink(exeLink, ec).string();
    if (ec) return {};
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted))
        target.resize(target.size() - kDeleted.size());
    return fs::path(target).filename().string();
}

std::string OwnExecutableName() {
    return ExecutableName("/proc/self/exe");
}

int CountProcessesNamed(const std::string& name, const std::string& procRoot) {
    // An unreadable link yields an empty name, so an empty `name` would match each such process.
    if (name.empty()) return 0;
    int count = 0;
    std::error_code ec;
    // An error while listing ends the walk, and the count reached so far is returned.
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
        if (ExecutableName((it->path() / "exe").string()) == name) ++count;
    }
    return count;
}

}  // namespace tovira::platform
