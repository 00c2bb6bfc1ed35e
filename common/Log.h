#pragma once
// The diagnostic log: one file per run, "HH:MM:SS message" lines in Windows-1251.
//
// A line that comes alone is written at once, as a reader of the file expects. A flood of lines
// (a frame map logs one per index record) is queued in order instead and written by the log's own
// thread, many whole lines a write, so that the caller does not wait for the disk (only, briefly,
// when a large backlog is already queued). What is queued reaches the file on Flush, Close,
// destruction and the normal end of the process.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/File.h"
#include "platform/Thread.h"

namespace tovira {

class CLog {
  public:
    static constexpr std::uint8_t kProgress = 1;
    static constexpr std::uint8_t kError = 4;
    // Queued bytes beyond which a writing caller waits for the file to catch up.
    static constexpr std::size_t kMaxQueuedBytes = 4u << 20;
    // Lines written at once within one window; those beyond are queued.
    static constexpr int kDirectLines = 16;
    static constexpr std::chrono::milliseconds kDirectWindow{10};
    // How long the writer gathers queued lines before it writes them, unless asked to hurry.
    static constexpr std::chrono::milliseconds kGather{2};

    CLog() = default;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;
    ~CLog() { Close(); }

    // Creates `base`/Logs/`program`/YYYYMMDD_HHMMSS.log from the current local time (an existing
    // file of that name is truncated). When it cannot, messages are dropped.
    void Open(const std::string& base, const std::string& program);
    // Writes every queued line, then closes the file.
    void Close();
    bool IsOpen() const;
    std::string Path() const;

    // Writes or queues the line when `level` shares a bit with the mask. `text` is UTF-8 and is written in
    // Windows-1251; a character that code page lacks becomes '?'. Never fails towards the caller.
    void Write(std::string text, int level);
    // Returns once every line queued before is in the file (for readers of the file).
    void Flush() const;

    std::uint8_t Mask() const { return mask_; }

  private:
    void CloseLocked();
    void WriteLoop();

    const std::uint8_t mask_ = 7;
    std::mutex lifetime_;  // held by Open and Close, so that one writer thread is started or joined at a time
    mutable std::mutex mutex_;
    mutable std::condition_variable queuedCv_;   // lines queued, a hurry, or closing
    mutable std::condition_variable writtenCv_;  // a batch is in the file, or room in the queue
    platform::File
        file_;  // opened and closed under mutex_ while no writer runs; written by whoever set writing_
    std::string path_;  // guarded by mutex_
    // Guarded by mutex_: whole lines not yet handed to the writer, and lines counted as queued
    // and as written, so that Flush knows when its lines are in.
    std::string queued_;
    std::uint64_t linesQueued_ = 0;
    std::uint64_t linesWritten_ = 0;
    bool accepting_ = false;  // from Open until the writer has written its last line
    bool writing_ = false;    // a caller or the writer is writing to the file
    bool writerWaiting_ = false;
    mutable bool hurry_ = false;  // a Flush or a caller held back by a full queue waits for the writer
    std::time_t stampSecond_ = -1;
    char stamp_[16] = {};  // "HH:MM:SS " of stampSecond_
    std::chrono::steady_clock::time_point windowStart_;
    int windowLines_ = 0;
    bool closing_ = false;
    platform::Thread writer_;
};

}  // namespace tovira
