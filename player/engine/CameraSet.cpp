// CameraSet: the day's cameras and their names.

#include "engine/CameraSet.h"

namespace tovira {
namespace {

std::size_t Index(int i) {
    return static_cast<std::size_t>(i);
}

}  // namespace

CameraSet::CameraSet() {
    // 0 is a valid camera number, so empty places must hold -1.
    for (auto& entry : list_) entry = -1;
}

void CameraSet::SetShown(int camera, bool on) {
    if (ValidName(camera)) shown_[Index(camera)] = on ? 1 : 0;
}

bool CameraSet::IsShown(int camera) const {
    return ValidName(camera) && shown_[Index(camera)] != 0;
}

void CameraSet::ClearShown() {
    for (auto& flag : shown_) flag = 0;
}

void CameraSet::SetHasData(int camera, bool on) {
    if (ValidName(camera)) hasData_[Index(camera)] = on ? 1 : 0;
}

bool CameraSet::HasData(int camera) const {
    return ValidName(camera) && hasData_[Index(camera)] != 0;
}

void CameraSet::Add(int camera) {
    // Camera 20 has a name but no channel; the list still holds at most 20 numbers.
    if (!ValidName(camera) || count_ >= kCameras) return;
    for (int i = 0; i < count_; ++i) {
        if (list_[Index(i)] == camera) return;
    }
    // The number is stored before the count grows, so a thread that reads up to count_ does not
    // meet an unfilled place.
    list_[Index(count_.load())] = camera;
    ++count_;
}

void CameraSet::ClearList() {
    // Entries go before the count: a reader still using the old count gets -1, which IsShown
    // rejects.
    for (auto& entry : list_) entry = -1;
    count_ = 0;
}

int CameraSet::At(int i) const {
    return i >= 0 && i < kCameras ? list_[Index(i)].load() : -1;
}

int CameraSet::ShownCount() const {
    int shown = 0;
    for (int i = 0; i < count_; ++i) shown += IsShown(At(i)) ? 1 : 0;
    return shown;
}

// `n` counts from 0 over shown cameras only, as n-- runs just for those. With 4, 7, 9 listed and 7
// hidden, n = 1 gives 9. A negative or too large n gives -1.
int CameraSet::NthShown(int n) const {
    for (int i = 0; i < count_; ++i) {
        const int camera = At(i);
        if (IsShown(camera) && n-- == 0) return camera;
    }
    return -1;
}

std::string CameraSet::Name(int camera) const {
    if (!ValidName(camera)) return {};
    std::lock_guard lock(namesMutex_);
    // Returns a copy made under the lock, so a later SetName cannot change it in the caller's
    // hands.
    return names_[Index(camera)];
}

void CameraSet::SetName(int camera, const std::string& name) {
    if (!ValidName(camera)) return;
    std::lock_guard lock(namesMutex_);
    names_[Index(camera)] = name;
}

}  // namespace tovira
