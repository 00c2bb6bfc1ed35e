// Logins under attack: 20 honest players logging in over and over, each from an address of its
// own, with 50 hostile connections beside them (25 guessing passwords from 5 addresses, 25 idle,
// each from its own address, reconnecting when closed), against the same players alone, in one
// run on loopback. Prints the ratio of the logins per second served (goal: at least 0.9) and the
// guessing rate each hostile address reaches once its back-off has begun (goal: under 1 a
// second). kalmor runs with its production back-off. The machine is shared, so the two phases
// alternate for some rounds, each attack from fresh addresses, and the medians are compared.
// bench_kalmor_logins [seconds per phase, default 5]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KalmorFixture.h"
#include "platform/Thread.h"

namespace {

using namespace kalmortest;
using Clock = std::chrono::steady_clock;

constexpr int kHonest = 20;
constexpr int kGuessers = 25;
constexpr int kGuessingAddresses = 5;
constexpr int kIdlers = 25;
// The answers a guesser gets before the back-off begins.
constexpr int kFreeGuesses = 3;
constexpr int kRounds = 3;

IPv4 Address(int third, int fourth) {
    return 0x7F000000u | static_cast<IPv4>(third) << 8 | static_cast<IPv4>(fourth);
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Logins per second of the honest players over `length`; -1 when one of them was refused.
double HonestLogins(const World& world, Clock::duration length) {
    std::atomic<long> logins{0};
    std::atomic<bool> refused{false};
    const auto start = Clock::now();
    const auto end = start + length;
    {
        std::vector<tovira::platform::Thread> players;
        for (int i = 0; i < kHonest; ++i) {
            players.emplace_back("honest", [&, i] {
                while (Clock::now() < end) {
                    const std::int32_t count =
                        Authorize(world.portAuth, "operator", "right", Address(0, 2 + i));
                    if (count == 1) {
                        ++logins;
                    } else if (count == -1) {
                        refused = true;
                    }
                }
            });
        }
    }
    return refused ? -1 : logins / Seconds(Clock::now() - start);
}

struct Guessing {
    std::mutex lock;
    // Per address, the times its guesses were answered.
    std::vector<std::vector<Clock::time_point>> answered =
        std::vector<std::vector<Clock::time_point>>(kGuessingAddresses);
};

void Guess(const World& world, int round, int address, Clock::time_point end, Guessing& guessing) {
    for (int n = 0; Clock::now() < end; ++n) {
        const std::int32_t count = Authorize(world.portAuth, "operator", "guess-" + std::to_string(n),
                                             Address(10 + round, 1 + address));
        if (count == -1) {
            std::lock_guard lock(guessing.lock);
            guessing.answered[static_cast<std::size_t>(address)].push_back(Clock::now());
        }
    }
}

void Idle(const World& world, int round, int address, Clock::time_point end) {
    while (Clock::now() < end) {
        Client client(world.portAuth, Address(20 + round, 1 + address));
        if (!client.Connected()) continue;
        client.ClosedByPeer(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    }
}

}  // namespace

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The fastest guessing rate of an address from the answer that began its back-off to `end`.
double FastestGuessing(const Guessing& guessing, Clock::time_point end) {
    double fastest = 0;
    for (const auto& times : guessing.answered) {
        if (times.size() <= kFreeGuesses) continue;
        const double after = Seconds(end - times[kFreeGuesses - 1]);
        fastest = std::max(fastest, static_cast<double>(times.size() - kFreeGuesses) / after);
    }
    return fastest;
}

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (seconds < 2 || seconds > 120) {
        std::fprintf(stderr, "usage: %s [seconds per phase, 2 to 120]\n", argv[0]);
        return 2;
    }
    const auto length = std::chrono::seconds(seconds);
    World world;
    world.WriteUsers({UserRecord("operator", "right", {"0.0.0.0"})});
    auto kalmor = StartKalmor(world);
    if (!kalmor) {
        std::fprintf(stderr, "kalmor did not start\n");
        return 1;
    }

    std::vector<double> alone, attacked;
    double fastest = 0;
    long guesses = 0;
    for (int round = 0; round < kRounds; ++round) {
        alone.push_back(HonestLogins(world, length));
        Guessing guessing;
        const auto end = Clock::now() + length;
        {
            std::vector<tovira::platform::Thread> hostile;
            for (int i = 0; i < kGuessers; ++i) {
                hostile.emplace_back("guesser",
                                     [&, i] { Guess(world, round, i % kGuessingAddresses, end, guessing); });
            }
            for (int i = 0; i < kIdlers; ++i)
                hostile.emplace_back("idler", [&, i] { Idle(world, round, i, end); });
            attacked.push_back(HonestLogins(world, length));
        }
        fastest = std::max(fastest, FastestGuessing(guessing, end));
        for (const auto& times : guessing.answered) guesses += static_cast<long>(times.size());
        std::printf("round %d: alone %.0f logins/s, attacked %.0f logins/s\n", round + 1, alone.back(),
                    attacked.back());
    }
    if (*std::min_element(alone.begin(), alone.end()) <= 0 ||
        *std::min_element(attacked.begin(), attacked.end()) < 0) {
        std::printf("logins: FAILED (an honest login was refused or none succeeded)\n");
        return 1;
    }
    const double ours = Median(attacked), anchor = Median(alone);
    std::printf("logins: %d honest players, medians of %d rounds of %d s per phase\n", kHonest, kRounds,
                seconds);
    std::printf("        alone (anchor):                                %.0f logins/s\n", anchor);
    std::printf("        beside %d guessing and %d idle connections:    %.0f logins/s\n", kGuessers, kIdlers,
                ours);
    std::printf("        ratio %.2f (goal: at least 0.90)\n", ours / anchor);
    std::printf("guessing: %ld guesses answered to %d addresses in %d s each (%.2f/s per address)\n", guesses,
                kGuessingAddresses * kRounds, seconds,
                guesses / static_cast<double>(kGuessingAddresses * kRounds) / seconds);
    std::printf("        after the back-off began, the fastest address: %.2f guesses/s (goal: under 1)\n",
                fastest);
    return 0;
}
