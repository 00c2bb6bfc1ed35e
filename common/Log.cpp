#include "Log.h"

#include <cstdio>

#include "Cp1251.h"
#include "platform/System.h"

namespace tovira {

void CLog::Open(const std::string& base, const std::string& program) {
    const std::string logs = (base.empty() ? std::string(".") : base) + "/Logs";
    const std::string folder = logs + "/" + program;
    platform::MakeFolder(logs);  // failures show up as a file that cannot be created
    platform::MakeFolder(folder);
    const platform::LocalTime t = platform::Now();
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d.log", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    std::lock_guard lock(mutex_);
    path_ = folder + "/" + name;
    if (!file_.Open(path_, platform::File::Mode::WriteTruncate)) path_.clear();
}

void CLog::Close() {
    std::lock_guard lock(mutex_);
    file_.Close();
}

bool CLog::IsOpen() const {
    std::lock_guard lock(mutex_);
    return file_.IsOpen();
}

std::string CLog::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void CLog::Write(std::string text, int level) {
    if ((level & mask_) == 0) return;
    const platform::LocalTime t = platform::Now();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", t.hour, t.minute, t.second);
    std::string line = stamp + Cp1251::FromUtf8Lossy(text) + "\n";
    std::lock_guard lock(mutex_);
    file_.Write(line.data(), line.size());  // a failed write is dropped, as is a closed log
}

}  // namespace tovira
