#pragma once
// Command and control ids of the main frame; each control keeps its id as its objectName
// ("id32779").

namespace tovira::ui::cmd {

constexpr int kPlayForward = 32773;
constexpr int kStop = 32774;  // no button; the timeline and the close button run it
constexpr int kPause = 32775;
constexpr int kPlayBackward = 32776;
constexpr int kSpeedSlider = 32779;
constexpr int kDateField = 32780;
constexpr int kTimeField = 32781;
constexpr int kChooseLayout = 32782;
constexpr int kFit54 = 32783;
constexpr int kRefreshPresence = 32784;
constexpr int kChooseDate = 32786;
constexpr int kRecorderWindow = 32788;
constexpr int kConnect = 32789;
constexpr int kEngineOption = 32792;
// The command panel's button and the marked tile's menu.
constexpr int kMotionSearch = 32800;
// The toolbar's real-time mode: positions follow the wall clock.
constexpr int kRealTime = 32810;

// Language menu entries: 100000 + the file's index.
constexpr int kLanguageBase = 100000;

}  // namespace tovira::ui::cmd
