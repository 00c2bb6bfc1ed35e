#include "platform/Tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace tovira::platform {
namespace {

// Deletes the contents of the open folder `fd` (which it closes).
bool DeleteContents(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // Names first, deletions after: entries removed during a listing may or may not be reported.
    std::vector<std::string> names;
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    bool ok = true;
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;  // already gone
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child =
                openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = (child >= 0 && DeleteContents(child)) && ok;
            ok = unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = unlinkat(dirfd(dir), name.c_str(), 0) == 0 && ok;
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

bool DeleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    for (std::size_t cut = path.find('/', 1); cut != std::string::npos; cut = path.find('/', cut + 1)) {
        mkdir(path.substr(0, cut).c_str(), 0755);  // failures show in the last step
    }
    if (mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st {};
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteTree(const std::string& folder, bool removeItself) {
    // The folder itself is taken as named, a link to it included; only what lies inside is
    // never followed.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = DeleteContents(fd);
    if (removeItself) ok = rmdir(folder.c_str()) == 0 && ok;
    return ok;
}

bool DeleteTreeNoFollow(const std::string& folder, bool removeItself) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = DeleteContents(fd);
    if (removeItself) ok = rmdir(folder.c_str()) == 0 && ok;
    return ok;
}

}  // namespace tovira::platform
