#pragma once
// The playback clock: the position every camera shows, the next one they propose, the bit sets
// of the cameras still playing the slot and still to show the position, the slot and the
// direction, and the flags that start, hold and stop playback.
//
// Threads: the position, the next position and the slot are written by the dispatcher (frame
// advance, slot changes), by Play and by the stepping operations on the window thread, and read
// by every playback thread. The next position is lowered (forward) or raised by each playback
// thread with compare-and-exchange (Propose) and reset by the dispatcher. The dispatcher sets
// bits of the two bit sets, each playback thread clears its own: atomic read-modify-write. The
// flags are written by the window thread (playing, stopping, stopped, held) and the dispatcher
// (held); the map-not-ready flag by whoever starts a map build and by the build's end.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/Direction.h"
#include "platform/Events.h"

namespace tovira {

class PositionListener;

struct PlaybackState {
    // Lowers (forward) or raises the next position to a camera's proposal: the nearest proposal
    // in the playing direction wins, and cameras propose at the same time.
    void Propose(std::int32_t proposal, Direction towards) {
        std::int32_t current = nextPosition.load();
        while ((current < 0 || (IsForward(towards) ? proposal < current : proposal > current)) &&
               !nextPosition.compare_exchange_weak(current, proposal)) {
        }
    }
    // No camera plays the slot, none is to show the position.
    void ClearCameraSets() {
        camerasPlaying = 0;
        camerasToShow = 0;
    }

    std::atomic<int> currentSlot{-1};
    std::atomic<int> viewSlot{-1};  // the views' copy, updated on each slot change
    std::atomic<int> slotChanges{0};
    std::atomic<Direction> direction{Direction::Forward};
    std::atomic<int> speed{0};
    std::atomic<bool> realTime{false};
    std::atomic<std::int32_t> position{-1};        // the log's CPF
    std::atomic<std::int32_t> nextPosition{-1};    // the log's NextPlayingFrame
    std::atomic<std::uint32_t> camerasPlaying{0};  // the log's dwPlaying
    std::atomic<std::uint32_t> camerasToShow{0};   // the log's dwShow
    // Set by the playback thread that clears the last bit of camerasToShow, for the dispatcher.
    platform::AutoResetEvent positionShown;
    std::atomic<std::int32_t> lastShown{0};

    std::atomic<bool> playing{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> held{false};
    std::atomic<bool> stopped{true};
    std::atomic<bool> mapNotReady{false};
    std::atomic<bool> newFrame{false};
    // Set by Resume when the direction changes, taken by the dispatcher's next frame advance.
    std::atomic<bool> turning{false};
    // Set by Play's jump, taken by the dispatcher: real-time playback measures no gap across it.
    std::atomic<bool> jumped{false};
    std::atomic<PositionListener*> listener{nullptr};

    // Shown cameras of slot lateSlot still being copied when it started: written by the
    // dispatcher, read by the frame map it starts, which counts them in the slot's range.
    std::atomic<std::uint32_t> lateCameras{0};
    std::atomic<int> lateSlot{-1};

    // Held by whoever moves the current slot: the dispatcher's slot change, Play's jump and the
    // stepping transitions, so that a jump is never overwritten by a change under way.
    std::mutex slotMutex;
    // Held by the dispatcher from its test of the held flag to the end of its frame advance, and
    // by whoever sets the flag from outside (Pause, Play): once they return, the position stays put.
    std::mutex advanceMutex;
};

}  // namespace tovira
