#pragma once
// Motion search: when did something change inside an area of one camera's picture?
//
// The search reads the camera's slots of the open day in time order through the engine's own
// reading paths (the local archive, the cache of a server's slots when a slot lies whole in it,
// else the server itself), decodes each frame's luma at a reduced scale, only as far down as the
// area reaches, and compares the area block by block with a slowly adapting background.
//
// Threads: Start, Cancel, Wait and the destructor are called from one owning thread (the window
// thread in the player). The listener is called from the search's worker threads, never two calls
// at once, and must not call back into the search (Cancel excepted); the player marshals the calls
// onto its window thread. The storage's date and mode must not change while a search runs: cancel
// and wait for it first (the destructor does that too).
//
// Pictures of events: FramePicture reads and decodes one frame through the same paths, on the
// owning thread or inside a listener call, also while a search runs (it blocks for one frame's
// read: the player calls it off its window thread). The player may equally jump to the event's
// start frame with its ordinary stepping and take the picture from there.

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ArchiveFormat.h"

namespace tovira {

class CStorage;

struct MotionRequest {
    int camera = 0;
    // In the frame's own pixels, top-left origin; clipped to each frame's picture.
    int x = 0, y = 0, width = 0, height = 0;
    // Frame numbers of the day (25 a second), both included.
    std::int32_t firstFrame = 0;
    std::int32_t lastFrame = archive::kFramesPerDay - 1;
    int sensitivity = 5;          // 1 (only large, strong changes) to 10 (the faintest)
    double minGapSeconds = 2.0;   // events closer than this are one event
    int threads = 0;              // 0: one per core
};

struct MotionEvent {
    std::int32_t startFrame = 0;  // first frame that differs from the background
    std::int32_t endFrame = 0;    // last frame that does
    std::int32_t peakFrame = 0;   // the frame where most of the area changed
    double peakScore = 0;         // at the peak: per cent of the area's blocks changed
};

struct MotionReport {
    std::int64_t framesRead = 0;     // frames decoded and compared
    std::int64_t framesDamaged = 0;  // frame records skipped because they could not be decoded
    double seconds = 0;              // wall-clock time of the search
    bool cancelled = false;
    // The request was refused or the camera has no recording in the span; `error` says which in
    // English for logs and the command line, `reason` for a window that words it itself.
    enum class Reason { None, BadRequest, NoRecording };
    bool failed = false;
    Reason reason = Reason::None;
    std::string error;
};

class MotionListener {
public:
    virtual ~MotionListener() = default;
    // Each event once, in time order, as soon as no later slot can lengthen it.
    virtual void EventFound(const MotionEvent& event) = 0;
    // The share of the span's recorded slots searched, 0 to 1, rising.
    virtual void Progress(double fraction) = 0;
    // Last call of a search, also after Cancel and for a refused request.
    virtual void Finished(const MotionReport& report) = 0;
};

class MotionSearch {
public:
    explicit MotionSearch(CStorage& storage);
    MotionSearch(const MotionSearch&) = delete;
    MotionSearch& operator=(const MotionSearch&) = delete;
    // Cancels a running search and waits for it.
    ~MotionSearch();

    // Empty when the request can be searched, else why not.
    static std::string Check(const MotionRequest& request);

    // Starts a search and returns at once; false (with `Finished` told why) when the request is
    // refused, and false without a call when a search is still running.
    bool Start(const MotionRequest& request, MotionListener& listener);
    // Asks the workers to stop; returns at once. Finished follows with `cancelled` set.
    void Cancel();
    // Waits for the search to end (returns at once when none was started) and gives its report.
    MotionReport Wait();
    bool Running() const;

    // The camera's recorded frame `frame` of the open day decoded at 1 / `scaleDenominator` of
    // its size (1, 2, 4 or 8); a null image when it is not recorded or cannot be decoded.
    QImage FramePicture(int camera, std::int32_t frame, int scaleDenominator = 4) const;

private:
    struct Run;
    CStorage& storage_;
    std::unique_ptr<Run> run_;
};

}  // namespace tovira
