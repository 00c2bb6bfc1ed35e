// CStorage: the camera set.

#include <QString>

#include "engine/Storage.h"

namespace tovira {

void CStorage::SetCameraShown(int camera, bool on) {
    if (!ValidName(camera)) return;
    if (on && InVisibleCell(camera)) PrepareCamera(camera);
    shown_[Index(camera)] = on ? 1 : 0;
}

bool CStorage::IsCameraShown(int camera) const { return ValidName(camera) && shown_[Index(camera)] != 0; }

void CStorage::ClearShown() {
    for (auto& flag : shown_) flag = 0;
}

bool CStorage::IsCameraLive(int camera) const { return IsCameraShown(camera) && IsFileOpen(camera); }

void CStorage::SetCameraHasData(int camera, bool on) {
    if (ValidName(camera)) hasData_[Index(camera)] = on ? 1 : 0;
}

bool CStorage::HasData(int camera) const { return ValidName(camera) && hasData_[Index(camera)] != 0; }

void CStorage::SetFileOpen(int camera, bool open) {
    if (ValidCamera(camera)) cameras_[Index(camera)].fileOpen = open ? 1 : 0;
}

bool CStorage::IsFileOpen(int camera) const { return ValidCamera(camera) && cameras_[Index(camera)].fileOpen != 0; }

void CStorage::AddCamera(int camera) {
    // Camera 20 has a name but no channel; the list still holds at most 20 numbers.
    if (!ValidName(camera) || cameraCount_ >= kCameras) return;
    for (int i = 0; i < cameraCount_; ++i) {
        if (cameraList_[static_cast<std::size_t>(i)] == camera) return;
    }
    cameraList_[static_cast<std::size_t>(cameraCount_.load())] = camera;
    ++cameraCount_;
}

void CStorage::ClearCameraList() {
    for (auto& entry : cameraList_) entry = -1;
    cameraCount_ = 0;
}

int CStorage::CameraAt(int i) const {
    return i >= 0 && i < kCameras ? cameraList_[static_cast<std::size_t>(i)].load() : -1;
}

int CStorage::ShownCount() const {
    int shown = 0;
    for (int i = 0; i < cameraCount_; ++i) shown += IsCameraShown(CameraAt(i)) ? 1 : 0;
    return shown;
}

int CStorage::NthShownCamera(int n) const {
    for (int i = 0; i < cameraCount_; ++i) {
        const int camera = CameraAt(i);
        if (IsCameraShown(camera) && n-- == 0) return camera;
    }
    return -1;
}

std::string CStorage::CameraName(int camera) const {
    if (!ValidName(camera)) return {};
    std::lock_guard lock(namesMutex_);
    return names_[Index(camera)];
}

void CStorage::SetCameraName(int camera, const std::string& name) {
    if (!ValidName(camera)) return;
    std::lock_guard lock(namesMutex_);
    names_[Index(camera)] = name;
}

bool CStorage::IsCameraDisplayed(int camera, bool needOpenFile) const {
    if (!IsCameraShown(camera) || (needOpenFile && !IsFileOpen(camera))) return false;
    return InVisibleCell(camera);
}

bool CStorage::InVisibleCell(int camera) const {
    std::lock_guard lock(cellsMutex_);
    for (int cell = 0; cell < kCells; ++cell) {
        const auto i = static_cast<std::size_t>(cell);
        if (cellCamera_[i] == camera && cellLayout_[i].IsSet()) return true;
    }
    return false;
}

void CStorage::SelectSolo(int n) {
    const int camera = NthShownCamera(n);
    if (camera != solo_) PrepareCamera(camera);  // full screen draws it in no cell
    solo_ = camera == solo_ ? -1 : camera;
}

std::vector<std::string> CStorage::BreakName(const std::string& name, int n) {
    // A line runs on while it is at most n characters long or has no blank yet; then it breaks
    // after its last blank, which is not drawn. Characters, not bytes, are counted.
    const QString text = QString::fromStdString(name);
    std::vector<std::string> lines;
    qsizetype start = 0, lastBlank = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u' ') lastBlank = i;
        if (i - start + 1 > n && lastBlank >= start) {
            lines.push_back(text.mid(start, lastBlank - start).toStdString());
            start = lastBlank + 1;
            lastBlank = -1;
            for (qsizetype j = start; j <= i; ++j) {
                if (text[j] == u' ') lastBlank = j;
            }
        }
    }
    if (start < text.size() || lines.empty()) lines.push_back(text.mid(start).toStdString());
    return lines;
}

}  // namespace tovira
