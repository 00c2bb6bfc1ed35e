#pragma once
// What the video grid (CVideoView) and its full-screen window (CFullScreen) need of the main
// frame. The main frame implements it; tests give the view a small fake.
//
// Everything here is called on the GUI thread.

#include <QPoint>

#include "engine/Direction.h"

namespace tovira {
class CStorage;
}

namespace tovira::ui {

class VideoViewHost {
  public:
    virtual ~VideoViewHost() = default;

    // The one engine of the program.
    virtual CStorage& Storage() = 0;

    // A day has been opened (the day loading finished); clicks before that do nothing.
    virtual bool DayLoaded() const = 0;
    // The splitter strip between the grid and the timeline is being dragged: the grid paints
    // nothing meanwhile.
    virtual bool StripDragging() const = 0;
    // The fit-pictures-to-5:4 option (command 32783 checked).
    virtual bool FitTo54() const = 0;

    // Marking mode (command 32792 checked). The full-screen mark button switches it through
    // SetMarkingMode, which keeps the command's check state and the renderers in step; the view
    // clears the mark itself when it goes off.
    virtual bool MarkingMode() const = 0;
    virtual void SetMarkingMode(bool on) = 0;

    // The frame's pause state (Pause pressed and not yet resumed).
    virtual bool PauseState() const = 0;
    // The direction of the last play command.
    virtual Direction LastDirection() const = 0;
    // The toolbar's commands, with every state change they make.
    virtual void PlayForward() = 0;
    virtual void PlayBackward() = 0;
    virtual void Pause() = 0;

    // Mouse wheel over the grid, while not paused: move the speed slider by `steps` (+1 up,
    // -1 down) and give its new position to the engine.
    virtual void SpeedStep(int steps) = 0;
    // Mouse wheel over the grid while paused: one frame step.
    virtual void StepFrame(Direction direction) = 0;

    // A tile was selected or unselected by a click (the command panel's export of one camera).
    virtual void TileSelected(bool selected) = 0;

    // A mark corner was clicked: what needs a marked area follows.
    virtual void MarkChanged() {}
    // A right click in marking mode on tile `cell` at `screenPoint`: the menu of a marked tile.
    virtual void MarkMenu(int /*cell*/, QPoint /*screenPoint*/) {}
};

}  // namespace tovira::ui
