/*
 * Settles what a path names and who else could alter it. ChangeableByOthers resolves the path,
 * then puts the file and the folders around it to WritableByOthers, which asks GroupHoldsOthers
 * when the group's write bit decides. A group or folder that cannot be examined counts as
 * changeable.
 */
#include "platform/Path.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace tovira::platform {

std::optional<std::string> ResolvePath(const std::string& path) {
    // Given a null buffer, realpath allocates the result itself, so it has to go back through
    // free().
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

EntryKind KindOf(const std::string& path) {
    struct stat st {};
    // Every lstat failure ends up as Missing, a folder that may not be searched included.
    if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
    if (S_ISLNK(st.st_mode)) return EntryKind::Link;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// True when a user outside `trusted` belongs to group `gid`, or when that cannot be told.
bool GroupHoldsOthers(gid_t gid, const std::vector<uid_t>& trusted) {
    const auto outside = [&](uid_t uid) {
        return std::find(trusted.begin(), trusted.end(), uid) == trusted.end();
    };
    std::vector<char> buffer(1 << 16);
    group entry{};
    group* found = nullptr;
    // A group entry too long for the buffer fails here as well and so counts as holding others.
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return true;
    std::vector<char> userBuffer(1 << 14);
    for (char** member = found->gr_mem; member && *member; ++member) {
        passwd user{};
        passwd* known = nullptr;
        if (getpwnam_r(*member, &user, userBuffer.data(), userBuffer.size(), &known) != 0 || !known)
            return true;
        if (outside(known->pw_uid)) return true;
    }
    // Those whose own group it is are no listed members. The user database is walked with one
    // shared cursor.
    static std::mutex cursor;
    const std::lock_guard hold(cursor);
    bool others = false;
    setpwent();
    while (const passwd* user = getpwent()) {
        // With gid 100, a user whose primary group is 100 is caught here even though gr_mem does
        // not list the name.
        if (user->pw_gid == gid && outside(user->pw_uid)) {
            others = true;
            break;
        }
    }
    endpwent();
    return others;
}

// True when someone outside `trusted` may write the entry `st` describes.
bool WritableByOthers(const struct stat& st, const std::vector<uid_t>& trusted) {
    const bool folder = S_ISDIR(st.st_mode);
    // An owner can grant themselves write access at any time, so a foreign owner decides before
    // the mode bits are looked at.
    if (std::find(trusted.begin(), trusted.end(), st.st_uid) == trusted.end()) return true;
    // Tested ahead of the world-write bit: a folder of mode 1777 with an accepted owner passes.
    if (folder && (st.st_mode & S_ISVTX)) return false;
    if (st.st_mode & S_IWOTH) return true;
    return (st.st_mode & S_IWGRP) && GroupHoldsOthers(st.st_gid, trusted);
}

}  // namespace

std::optional<std::string> ChangeableByOthers(const std::string& path, uid_t trusted) {
    struct stat file {};
    const auto resolved = ResolvePath(path);
    // Nothing there: nothing anyone could have changed, and nothing to start.
    if (!resolved || ::stat(resolved->c_str(), &file) != 0) return std::nullopt;
    const std::vector<uid_t> users = {file.st_uid, trusted};
    if (WritableByOthers(file, users)) return *resolved;
    std::error_code ec;
    const std::filesystem::path named = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return path;
    // For /a/tool linking to /b/tool, /a is checked because the link could be swapped there, and
    // /b because the target could.
    for (const std::filesystem::path& folder :
         {named.parent_path(), std::filesystem::path(*resolved).parent_path()}) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || WritableByOthers(st, users)) return folder.string();
    }
    return std::nullopt;
}

}  // namespace tovira::platform
