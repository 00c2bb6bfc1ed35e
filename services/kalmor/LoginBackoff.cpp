/*
 * Counts refusals per address in one locked map and turns the count into the earliest time of the
 * next answer. Nothing here sleeps: the caller reads that time with AnswerAfter, and Authorized
 * erases the record.
 */
#include "LoginBackoff.h"

#include <algorithm>

namespace tovira::kalmor {

LoginBackoff::Clock::time_point LoginBackoff::AnswerAfter(IPv4 peer) const {
    std::lock_guard lock(lock_);
    const auto it = records_.find(peer);
    return it == records_.end() ? Clock::time_point{} : it->second.answerAfter;
}

void LoginBackoff::Refused(IPv4 peer, Clock::time_point now) {
    std::lock_guard lock(lock_);
    if (records_.size() > kPruneAbove) {
        std::erase_if(records_, [now](const auto& entry) {
            return now - entry.second.lastRefusal > kForgetAfter && entry.second.answerAfter <= now;
        });
    }
    Record& record = records_[peer];
    if (record.refusals > 0 && now - record.lastRefusal > kForgetAfter) record = Record();
    ++record.refusals;
    record.lastRefusal = now;
    const int beyond = record.refusals - delays_.freeRefusals;
    if (beyond <= 0) return;
    auto wait = delays_.first;
    // With the default delays the third refusal gives 1 s, the fourth 2 s, the fifth 4 s; the
    // ninth reaches 64 s and is cut to 60 s. Stopping at `longest` keeps a long run of refusals
    // from overflowing the wait.
    for (int i = 1; i < beyond && wait < delays_.longest; ++i) wait *= 2;
    record.answerAfter = now + std::min(wait, delays_.longest);
}

void LoginBackoff::Authorized(IPv4 peer) {
    std::lock_guard lock(lock_);
    records_.erase(peer);
}

}  // namespace tovira::kalmor
