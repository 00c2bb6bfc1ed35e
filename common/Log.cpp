#include "Log.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Cp1251.h"
#include "platform/System.h"

namespace tovira {

namespace {

// The open logs, flushed when the process ends without having closed them (a log owned by an
// object that is never destroyed, an exit from deep inside a command, or ExitProcessNow).
class OpenLogs {
  public:
    static OpenLogs& Get() {
        static OpenLogs* const logs = [] {
            auto* created = new OpenLogs;  // never destroyed: the exit handler may run after statics are gone
            std::atexit([] { Get().FlushAll(); });
            platform::SetBeforeExitNow([] { Get().FlushAll(); });
            return created;
        }();
        return *logs;
    }
    void Add(CLog* log) {
        std::lock_guard lock(mutex_);
        logs_.push_back(log);
    }
    void Remove(CLog* log) {
        std::lock_guard lock(mutex_);
        logs_.erase(std::remove(logs_.begin(), logs_.end(), log), logs_.end());
    }

  private:
    void FlushAll() {
        std::lock_guard lock(mutex_);
        for (CLog* log : logs_) log->Flush();
    }
    std::mutex mutex_;
    std::vector<CLog*> logs_;
};

// The writer takes no signal meant for the process (a stop request must reach the thread that
// waits for it), only those its own faults raise.
void BlockProcessSignals() {
    sigset_t set;
    sigfillset(&set);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&set, fault);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

void CLog::Open(const std::string& base, const std::string& program) {
    std::lock_guard life(lifetime_);
    CloseLocked();
    const std::string logs = (base.empty() ? std::string(".") : base) + "/Logs";
    const std::string folder = logs + "/" + program;
    platform::MakeFolder(logs);  // failures show up as a file that cannot be created
    platform::MakeFolder(folder);
    const platform::LocalTime t = platform::Now();
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d.log", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    {
        std::lock_guard lock(mutex_);
        path_ = folder + "/" + name;
        if (!file_.Open(path_, platform::File::Mode::WriteTruncate)) {
            path_.clear();
            return;
        }
        queued_.clear();
        linesQueued_ = linesWritten_ = 0;
        closing_ = false;
        writerWaiting_ = false;
        accepting_ = true;
    }
    writer_ = platform::Thread("log-write", [this] { WriteLoop(); });
    OpenLogs::Get().Add(this);
}

void CLog::Close() {
    std::lock_guard life(lifetime_);
    CloseLocked();
}

void CLog::CloseLocked() {
    if (writer_.Started()) {
        OpenLogs::Get().Remove(this);
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        queuedCv_.notify_one();
        writer_.Join();  // after the last queued line is written
        writer_ = platform::Thread();
    }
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
    // Plain ASCII, as most lines are, reads the same in the code page.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string converted = ascii ? std::move(text) : Cp1251::FromUtf8Lossy(text);
    const auto now = std::chrono::steady_clock::now();
    const std::time_t second = std::time(nullptr);
    std::unique_lock lock(mutex_);
    if (second != stampSecond_) {  // local time is worked out once a second, not once a line
        std::tm t{};
        localtime_r(&second, &t);
        std::snprintf(stamp_, sizeof stamp_, "%02d:%02d:%02d ", t.tm_hour, t.tm_min, t.tm_sec);
        stampSecond_ = second;
    }
    if (now - windowStart_ >= kDirectWindow) {
        windowStart_ = now;
        windowLines_ = 0;
    }
    if (accepting_ && ++windowLines_ <= kDirectLines && queued_.empty() && !writing_) {
        // Nothing is ahead of this line, and nobody else writes while writing_ is held.
        writing_ = true;
        const std::uint64_t number = ++linesQueued_;
        const std::string line = stamp_ + converted + "\n";
        lock.unlock();
        file_.Write(line.data(), line.size());  // a failed write is dropped, as a closed log drops lines
        lock.lock();
        writing_ = false;
        linesWritten_ = number;
        const bool wake = (!queued_.empty() || closing_) && std::exchange(writerWaiting_, false);
        lock.unlock();
        if (wake) queuedCv_.notify_one();
        writtenCv_.notify_all();
        return;
    }
    if (queued_.size() >= kMaxQueuedBytes) {
        hurry_ = true;
        queuedCv_.notify_one();
        writtenCv_.wait(lock, [&] { return queued_.size() < kMaxQueuedBytes || !accepting_; });
    }
    if (!accepting_) return;  // a closed log drops the line
    queued_.append(stamp_).append(converted).push_back('\n');
    ++linesQueued_;
    // Only a writer asleep needs the wake-up; a busy one takes this line with its next batch.
    const bool wake = std::exchange(writerWaiting_, false);
    lock.unlock();
    if (wake) queuedCv_.notify_one();
}

void CLog::Flush() const {
    std::unique_lock lock(mutex_);
    const std::uint64_t upTo = linesQueued_;
    if (linesWritten_ >= upTo) return;
    hurry_ = true;
    queuedCv_.notify_one();
    writtenCv_.wait(lock, [&] { return linesWritten_ >= upTo || !accepting_; });
}

void CLog::WriteLoop() {
    BlockProcessSignals();
    std::string batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (writing_ || (queued_.empty() && !closing_)) {
            writerWaiting_ = true;
            queuedCv_.wait(lock);
            writerWaiting_ = false;
        }
        if (queued_.empty()) break;  // closing, and everything is written
        // A flood comes faster than lines can be written one by one: let it gather into one write.
        queuedCv_.wait_for(lock, kGather, [&] { return hurry_ || closing_; });
        hurry_ = false;
        writing_ = true;
        batch.swap(queued_);  // both keep their room, so a steady flow allocates nothing
        const std::uint64_t upTo = linesQueued_;
        lock.unlock();
        writtenCv_.notify_all();  // room for callers held back by a full queue
        file_.Write(batch.data(), batch.size());
        batch.clear();
        lock.lock();
        writing_ = false;
        linesWritten_ = upTo;
        writtenCv_.notify_all();
    }
    accepting_ = false;
    lock.unlock();
    writtenCv_.notify_all();
}

}  // namespace tovira
