/*
 * Limits log lines per address and in total within a time window. Write either passes a line on or
 * adds it to the counts of its kind; the window is ended by the next Write or Flush after its time
 * is up, which logs the summaries and clears the counts. Both take the same lock.
 */
#include "PeerLog.h"

#include "Cp1251.h"
#include "Log.h"

namespace tovira::kalmor {

PeerLog::PeerLog(CLog& log, Limits limits, std::function<Clock::time_point()> now)
    : log_(log), limits_(limits), now_(std::move(now)) {}

void PeerLog::Write(IPv4 peer, const std::string& kind, std::string text, int level) {
    std::lock_guard lock(lock_);
    const Clock::time_point now = now_();
    EndWindowIfDue(now);
    // A window starts with its first line, not by the clock, so quiet times have none open.
    if (!windowOpen_) {
        windowOpen_ = true;
        windowStart_ = now;
    }
    // Once all peers' share is spent, no further address is tracked.
    if (written_ < limits_.lines && writtenBy_[peer] < limits_.linesPerAddress) {
        ++writtenBy_[peer];
        ++written_;
        log_.Write(std::move(text), level);
        return;
    }
    // With the default limits this is reached by an address's 21st line in a window, or by
    // anyone's once 300 are written.
    HeldBack& held = heldBack_[kind];
    ++held.lines;
    if (auto it = held.byAddress.find(peer); it != held.byAddress.end()) {
        ++it->second;
    } else if (held.byAddress.size() < kTrackedAddresses) {
        // Past the table's limit a new address is counted only in `lines`, which bounds the memory
        // many addresses can take.
        held.byAddress.emplace(peer, 1);
    }
}

void PeerLog::Flush() {
    std::lock_guard lock(lock_);
    EndWindowIfDue(now_());
}

void PeerLog::EndWindowIfDue(Clock::time_point now) {
    if (!windowOpen_ || now - windowStart_ < limits_.window) return;
    // The time really elapsed, which can exceed the window when the call that ends it comes late.
    const long seconds = std::chrono::duration_cast<std::chrono::seconds>(now - windowStart_).count();
    for (const auto& [kind, held] : heldBack_) {
        IPv4 most = 0;
        long mostLines = 0;
        for (const auto& [address, lines] : held.byAddress) {
            // A tie goes to the lower address, so the result does not depend on the map's order.
            if (lines > mostLines || (lines == mostLines && address < most)) {
                most = address;
                mostLines = lines;
            }
        }
        log_.Write(
            "[-] За " + std::to_string(seconds) + " с не записано строк «" + kind +
                "»: " + std::to_string(held.lines) + " (адресов: " +
                (held.byAddress.size() < kTrackedAddresses ? std::to_string(held.byAddress.size())
                                                           : "больше " + std::to_string(kTrackedAddresses)) +
                ", чаще всего " + platform::FormatIPv4(most) + ": " + std::to_string(mostLines) + ")",
            CLog::kError);
    }
    windowOpen_ = false;
    written_ = 0;
    writtenBy_.clear();
    heldBack_.clear();
}

std::string LoggableUserName(const std::string& cp1251) {
    std::string name = Cp1251::ToUtf8(cp1251);
    for (char& c : name) {
        // The cast keeps bytes from 0x80 up, which carry Cyrillic letters, from comparing as
        // negative and being replaced.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return name;
}

}  // namespace tovira::kalmor
