/*
 * Keeps an enabled and a checked flag per command and derives from them what the toolbar shows.
 * Played(), Paused() and Stopped() move the flags between playback states, and Query() combines
 * them with the number of shown cameras without changing anything. Command ids and state indices
 * are separate number ranges, and StateIndex() leads from the first to the second.
 */
#include "CommandStates.h"

#include "CommandIds.h"

namespace tovira::ui {

CommandStates::CommandStates() {
    for (const int i : {kPlayForward, kPause, kStop, kPlayBackward, kEngineOption}) SetEnabled(i, true);
    // The layout commands and the date choice have no transition that enables them, yet the
    // user needs them before anything has played (a first start has no day to open).
    for (const int i : {kChooseLayout, kFit54, kChooseDate}) SetEnabled(i, true);
    SetChecked(kStop, true);
    SetChecked(kEngineOption, true);
}

int CommandStates::StateIndex(int command) {
    switch (command) {
        case cmd::kPlayForward:
            return kPlayForward;
        case cmd::kPause:
            return kPause;
        case cmd::kStop:
            return kStop;
        case cmd::kPlayBackward:
            return kPlayBackward;
        case cmd::kChooseLayout:
            return kChooseLayout;
        case cmd::kFit54:
            return kFit54;
        case cmd::kRefreshPresence:
            return kRefreshPresence;
        case cmd::kChooseDate:
            return kChooseDate;
        case cmd::kRecorderWindow:
            return kRecorderWindow;
        case cmd::kEngineOption:
            return kEngineOption;
        default:
            return -1;
    }
}

bool CommandStates::Enabled(int index) const {
    // An index outside the table, such as the -1 of StateIndex(), reads as false here, and the
    // setters ignore it.
    return index >= 0 && index < kFlags && enabled_[static_cast<std::size_t>(index)] != 0;
}

bool CommandStates::Checked(int index) const {
    return index >= 0 && index < kFlags && checked_[static_cast<std::size_t>(index)] != 0;
}

void CommandStates::SetEnabled(int index, bool on) {
    if (index >= 0 && index < kFlags) enabled_[static_cast<std::size_t>(index)] = on ? 1 : 0;
}

void CommandStates::SetChecked(int index, bool on) {
    if (index >= 0 && index < kFlags) checked_[static_cast<std::size_t>(index)] = on ? 1 : 0;
}

CommandStates::Shown CommandStates::Query(int command, int shownCameras) const {
    // Comes before the index lookup: connect has no state index and would otherwise show as
    // disabled.
    if (command == cmd::kConnect) return {true, false};
    const int index = StateIndex(command);
    if (index < 0) return {};
    if (command == cmd::kChooseDate || command == cmd::kRecorderWindow) return {Enabled(index), false};
    // The check mark survives without cameras: on a new object, Stop with 0 cameras gives {false,
    // true}, and with 1 camera {true, true}.
    if (shownCameras <= 0) return {false, Checked(index)};
    return {Enabled(index), Checked(index)};
}

// Makes the four playback commands exclusive, like radio buttons; the check mark of kEngineOption
// is left alone.
void CommandStates::CheckOnly(int index) {
    for (const int i : {kPlayForward, kPause, kStop, kPlayBackward}) SetChecked(i, i == index);
}

void CommandStates::Played(Direction direction) {
    CheckOnly(direction == Direction::Forward ? kPlayForward : kPlayBackward);
    // The presence refresh and the date choice stay disabled during playback, until Paused() or
    // Stopped() enables them again.
    SetEnabled(kRefreshPresence, false);
    SetEnabled(kChooseDate, false);
}

void CommandStates::Paused() {
    CheckOnly(kPause);
    for (const int i : {kPlayForward, kPlayBackward, kRefreshPresence, kChooseDate}) SetEnabled(i, true);
}

void CommandStates::Stopped() {
    CheckOnly(kStop);
    for (const int i : {kPlayForward, kPlayBackward, kRefreshPresence, kChooseDate}) SetEnabled(i, true);
}

}  // namespace tovira::ui
