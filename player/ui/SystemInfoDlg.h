#pragma once
// CSystemInfoDlg, the system information window (template 211): the player's and the whole
// system's processor use, the free space of a disk and the player's working set, refreshed
// once a second from the main frame's sampler. Modeless and top-most; it deletes itself when
// closed.

#include <QDialog>
#include <QTimer>
#include <string>

#include "SystemInfo.h"
#include "TextTable.h"

class QLabel;
class QProgressBar;

namespace tovira::ui {

class CSystemInfoDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kTimerMs = 1000;  // timer 187601

    // `diskPath` is the folder whose disk is shown; the window's top-left corner is `position`.
    CSystemInfoDlg(const CSystemInfo& sampler, const TextTable& texts, std::string diskPath, QPoint position,
                   QWidget* parent = nullptr);

    // The caption, group and label texts and the units of the language in use.
    void ApplyTexts(const TextTable& texts);
    // Timer 187601: the values of the sampler's last second.
    void Refresh();
    const std::string& DiskPath() const { return diskPath_; }
    bool Refreshing() const { return timer_.isActive(); }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    static constexpr int kCpuGroupWidth = 120;
    void WidenProcessorGroup();

    const CSystemInfo& sampler_;
    std::string diskPath_;
    QString diskUnit_, memoryUnit_;
    bool refreshed_ = false;
    QTimer timer_;

    QProgressBar* playerBar_;  // 1115
    QLabel* playerText_;       // 1116
    QProgressBar* systemBar_;  // 1014
    QLabel* systemText_;       // 1118
    QProgressBar* diskBar_;    // 1114
    QLabel* diskText_;         // 1124
    QLabel* diskSize_;         // 1120
    QLabel* diskFree_;         // 1121
    QLabel* diskUsed_;         // 1122
    QLabel* memory_;           // 1123
};

}  // namespace tovira::ui
