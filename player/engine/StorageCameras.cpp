// CStorage: the camera set.

#include <QString>

#include "engine/Storage.h"

namespace tovira {

void CStorage::SetCameraShown(int camera, bool on) {
    if (!ValidName(camera)) return;
    if (on && cells_.InVisibleCell(camera)) PrepareCamera(camera);
    cameraSet_.SetShown(camera, on);
}

void CStorage::SetFileOpen(int camera, bool open) {
    if (ValidCamera(camera)) pictures_.SetFileOpen(camera, open);
}

bool CStorage::IsFileOpen(int camera) const {
    return ValidCamera(camera) && pictures_.IsFileOpen(camera);
}

bool CStorage::IsCameraDisplayed(int camera, NeedFile need) const {
    if (!IsCameraShown(camera) || (need == NeedFile::Open && !IsFileOpen(camera))) return false;
    return cells_.InVisibleCell(camera);
}

void CStorage::SelectSolo(int n) {
    const int camera = NthShownCamera(n);
    const int solo = cameraSet_.Solo();
    if (camera != solo) PrepareCamera(camera);  // full screen draws it in no cell
    cameraSet_.SetSolo(camera == solo ? -1 : camera);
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
