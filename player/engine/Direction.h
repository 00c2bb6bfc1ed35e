#pragma once
// The direction of play and of single steps, shared by the engine and the interface.

#include <cstdint>

namespace tovira {

enum class Direction : std::uint8_t { Forward, Backward };

constexpr bool IsForward(Direction direction) {
    return direction == Direction::Forward;
}
constexpr Direction Reversed(Direction direction) {
    return IsForward(direction) ? Direction::Backward : Direction::Forward;
}
// How the log writes a direction: 0 forward, 1 backward.
constexpr int LogNumber(Direction direction) {
    return IsForward(direction) ? 0 : 1;
}

}  // namespace tovira
