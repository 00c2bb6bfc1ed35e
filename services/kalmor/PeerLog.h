#pragma once
// The log lines a peer's connection causes, limited so that a client connecting in a loop cannot
// fill the disk: each address, and all addresses together, write a share of lines per window;
// the rest are counted, and a window that held lines back ends with one summary line per kind.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Socket.h"

namespace tovira {
class CLog;
}

namespace tovira::kalmor {

using platform::IPv4;

class PeerLog {
  public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::chrono::milliseconds window{60'000};
        int linesPerAddress = 20;
        int lines = 300;
    };

    PeerLog(CLog& log, Limits limits, std::function<Clock::time_point()> now = Clock::now);
    PeerLog(const PeerLog&) = delete;
    PeerLog& operator=(const PeerLog&) = delete;

    // Writes `text` unless `peer` or all peers have used their share of the current window.
    // `kind` names such lines in the summary of the ones held back.
    void Write(IPv4 peer, const std::string& kind, std::string text, int level);
    // Ends a window whose time is up, with its summary; called now and then, so that a summary
    // does not wait for the next line.
    void Flush();

  private:
    struct HeldBack {
        long lines = 0;
        std::unordered_map<IPv4, long> byAddress;  // at most kTrackedAddresses entries
    };
    static constexpr std::size_t kTrackedAddresses = 1024;

    void EndWindowIfDue(Clock::time_point now);  // lock_ held

    CLog& log_;
    const Limits limits_;
    const std::function<Clock::time_point()> now_;

    std::mutex lock_;
    // Guarded by lock_:
    Clock::time_point windowStart_{};
    bool windowOpen_ = false;
    int written_ = 0;
    std::unordered_map<IPv4, int> writtenBy_;
    std::map<std::string, HeldBack> heldBack_;  // by kind
};

// A user name as a client sent it (Windows-1251), fit for one log line: control characters
// cannot start a line of their own.
std::string LoggableUserName(const std::string& cp1251);

}  // namespace tovira::kalmor
