#pragma once
// The enabled and checked flags of the main frame's commands, indexed by each command's state
// index, the transitions of play, pause and stop, and the rule that turns them into what the
// toolbar shows.

#include <array>
#include <cstdint>

#include "engine/Direction.h"

namespace tovira::ui {

class CommandStates {
  public:
    static constexpr int kFlags = 100;
    enum Index {
        kPlayForward = 0,
        kPause = 1,
        kStop = 2,
        kPlayBackward = 3,
        kChooseLayout = 4,
        kFit54 = 5,
        kRefreshPresence = 6,
        kChooseDate = 7,
        kRecorderWindow = 8,
        kEngineOption = 9,
    };
    using Direction = tovira::Direction;

    CommandStates();

    // The state index of a command id, or -1 (connect, unknown ids).
    static int StateIndex(int command);

    bool Enabled(int index) const;
    bool Checked(int index) const;
    void SetEnabled(int index, bool on);
    void SetChecked(int index, bool on);

    struct Shown {
        bool enabled = false;
        bool checked = false;
        bool operator==(const Shown&) const = default;
    };
    // What the toolbar shows for `command` with `shownCameras` cameras shown: connect is always
    // enabled; choose date and the recorder's window follow their enabled flag only; every other
    // command is disabled while no camera is shown.
    Shown Query(int command, int shownCameras) const;

    void Played(Direction direction);
    void Paused();
    void Stopped();

  private:
    void CheckOnly(int index);
    std::array<std::uint8_t, kFlags> enabled_{};
    std::array<std::uint8_t, kFlags> checked_{};
};

}  // namespace tovira::ui
