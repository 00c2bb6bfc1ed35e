#pragma once
// The day's cameras: which are shown (the operator's boxes), which have data, the camera list in
// the order of the camera form, the camera shown full screen (solo) and the names.
//
// Threads: written by the window thread (the day loading hands its results to it), read by every
// engine thread: atomics, each flag stands alone. The names under namesMutex_.

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "ArchiveFormat.h"

namespace tovira {

class CameraSet {
  public:
    static constexpr int kCameras = archive::kCameras;
    static constexpr int kNames = 21;  // names and the camera list accept 0 to 20

    CameraSet();

    static bool ValidName(int camera) { return camera >= 0 && camera < kNames; }

    void SetShown(int camera, bool on);
    bool IsShown(int camera) const;
    void ClearShown();
    void SetHasData(int camera, bool on);
    bool HasData(int camera) const;

    void Add(int camera);
    void ClearList();
    int At(int i) const;
    int Count() const { return count_; }
    int ShownCount() const;
    int NthShown(int n) const;

    // The full-screen camera, or -1: while there is one, only it is decoded and stepped.
    int Solo() const { return solo_; }
    void SetSolo(int camera) { solo_ = camera; }
    // No full-screen camera, or this one.
    bool TakesPart(int camera) const {
        const int solo = solo_;
        return solo < 0 || camera == solo;
    }

    std::string Name(int camera) const;
    void SetName(int camera, const std::string& name);

  private:
    std::array<std::atomic<std::uint8_t>, kNames> shown_{};
    std::array<std::atomic<std::uint8_t>, kNames> hasData_{};
    std::array<std::atomic<int>, kCameras> list_{};
    std::atomic<int> count_{0};
    std::atomic<int> solo_{-1};
    mutable std::mutex namesMutex_;
    std::array<std::string, kNames> names_;  // guarded by namesMutex_
};

}  // namespace tovira
