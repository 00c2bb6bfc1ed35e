#pragma once
// Slows password guessing: after its first refusals an address waits before its next answer,
// longer after each further refusal, until a success. Other addresses are not concerned.

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "platform/Socket.h"

namespace tovira::kalmor {

using platform::IPv4;

class LoginBackoff {
  public:
    using Clock = std::chrono::steady_clock;
    struct Delays {
        // Refusals after which the next answer goes out at once; after the one beyond them the
        // next answer waits `first`, and each further refusal doubles the wait up to `longest`.
        int freeRefusals = 2;
        std::chrono::milliseconds first{1000};
        std::chrono::milliseconds longest{60'000};
    };

    explicit LoginBackoff(Delays delays) : delays_(delays) {}

    // When the next answer to `peer` may go out: the past when it need not wait.
    Clock::time_point AnswerAfter(IPv4 peer) const;
    void Refused(IPv4 peer, Clock::time_point now = Clock::now());
    void Authorized(IPv4 peer);

  private:
    struct Record {
        int refusals = 0;
        Clock::time_point answerAfter{};
        Clock::time_point lastRefusal{};
    };
    // An address that has been quiet this long starts afresh.
    static constexpr auto kForgetAfter = std::chrono::minutes(15);
    static constexpr std::size_t kPruneAbove = 4096;

    const Delays delays_;
    mutable std::mutex lock_;
    std::unordered_map<IPv4, Record> records_;  // guarded by lock_
};

}  // namespace tovira::kalmor
