#include "KeyRoots.h"

#include <sys/stat.h>

#include "Registry.h"

namespace tovira::kalmor {

KeyRoots::KeyRoots(Reader read) : read_(std::move(read)) {}

KeyRoots::Stamp KeyRoots::StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true,
            static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec};
}

std::vector<std::string> KeyRoots::Roots() {
    // The folder comes from the environment: the file is named afresh each time.
    const std::string keyFile = CRegistry::KeyFile(CRegistry::kSharedKey);
    // Stamped before the read: a change during the read is read again next time.
    const Stamp stamp = StampOf(keyFile);
    std::lock_guard lock(mutex_);
    if (stamp_ && *stamp_ == stamp && keyFile_ == keyFile) return roots_;
    roots_ = read_().roots;
    stamp_ = stamp;
    keyFile_ = keyFile;
    return roots_;
}

}  // namespace tovira::kalmor
