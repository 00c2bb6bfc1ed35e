#pragma once
// The diagnostic log: one file per run, "HH:MM:SS message" lines in Windows-1251.

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/File.h"

namespace tovira {

class CLog {
public:
    static constexpr std::uint8_t kProgress = 1;
    static constexpr std::uint8_t kError = 4;

    CLog() = default;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Creates `base`/Logs/`program`/YYYYMMDD_HHMMSS.log from the current local time (an existing
    // file of that name is truncated). When it cannot, messages are dropped.
    void Open(const std::string& base, const std::string& program);
    void Close();
    bool IsOpen() const;
    std::string Path() const;

    // Writes the line when `level` shares a bit with the mask. `text` is UTF-8 and is written in
    // Windows-1251; a character that code page lacks becomes '?'. Never fails towards the caller.
    void Write(std::string text, int level);

    std::uint8_t Mask() const { return mask_; }

private:
    const std::uint8_t mask_ = 7;
    mutable std::mutex mutex_;
    platform::File file_;  // guarded by mutex_
    std::string path_;     // guarded by mutex_
};

}  // namespace tovira
