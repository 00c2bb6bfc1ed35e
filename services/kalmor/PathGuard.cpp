/*
 * Turns a client's path into a resolved local one and admits it only inside the archive roots.
 * Requests pass through LocalForm, then ResolveInside, then a check of the file kind. Both the
 * roots and the requests are resolved before they are compared, so the comparison can be plain
 * text.
 */
#include "PathGuard.h"

#include "Cp1251.h"
#include "platform/Find.h"
#include "platform/Path.h"

namespace tovira::kalmor {

PathGuard::PathGuard(const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        if (root.empty() || !platform::IsFolder(root)) continue;
        if (auto resolved = platform::ResolvePath(root)) roots_.push_back(std::move(*resolved));
    }
}

std::string PathGuard::LocalForm(std::string_view requestPath) {
    std::string path = Cp1251::ToUtf8(requestPath);
    for (char& c : path) {
        // Replacing single bytes is sound after the conversion: in UTF-8 no byte of a multi-byte
        // character equals a backslash.
        if (c == '\\') c = '/';
    }
    return path;
}

bool PathGuard::Inside(const std::string& resolved) const {
    for (const std::string& root : roots_) {
        // The root "/" needs its own case, since the test below would look for a second slash
        // right after it: in "/data" index 1 holds 'd'.
        if (resolved == root || root == "/") return true;
        // For the root /data/arc, 9 characters long, /data/arc/cam1 has '/' at index 9 and passes,
        // while /data/arc2 has '2' there and does not.
        if (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
            resolved[root.size()] == '/') {
            return true;
        }
    }
    return false;
}

bool PathGuard::IsRoot(const std::string& resolved) const {
    for (const std::string& root : roots_) {
        if (resolved == root) return true;
    }
    return false;
}

std::optional<std::string> PathGuard::ResolveInside(const std::string& localPath) const {
    // A relative path would be resolved against the service's own folder.
    if (localPath.empty() || localPath.front() != '/') return std::nullopt;
    auto resolved = platform::ResolvePath(localPath);
    // Tested on the resolved path, because '..' or a link in the request could lead out of a root
    // whose name it starts with.
    if (!resolved || !Inside(*resolved)) return std::nullopt;
    return resolved;
}

std::optional<std::string> PathGuard::LocalFolder(const std::string& localPath) const {
    auto resolved = ResolveInside(localPath);
    if (!resolved || !platform::IsFolder(*resolved)) return std::nullopt;
    return resolved;
}

std::optional<std::string> PathGuard::Folder(std::string_view requestPath) const {
    return LocalFolder(LocalForm(requestPath));
}

std::optional<std::string> PathGuard::File(std::string_view requestPath) const {
    auto resolved = ResolveInside(LocalForm(requestPath));
    // Only regular files: opening a pipe or a device could block the connection or worse.
    if (!resolved || !platform::IsRegularFile(*resolved)) return std::nullopt;
    return resolved;
}

bool PathGuard::EntryStaysInside(const std::string& folder, const std::string& name) const {
    const std::string path = folder + "/" + name;
    if (platform::KindOf(path) != platform::EntryKind::Link) return true;
    const auto target = platform::ResolvePath(path);
    // A link whose target does not resolve counts as leading out.
    return target && Inside(*target);
}

}  // namespace tovira::kalmor
