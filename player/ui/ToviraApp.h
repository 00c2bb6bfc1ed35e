#pragma once
// CToviraApp, the player's application: the single-copy test, the main frame's creation and
// start-up, "tovira.pid", and the clean end on close or on SIGTERM / SIGINT.
//
// TOVIRA_SCREENSHOT=FILE saves a picture of the whole screen to FILE (PNG) a moment after
// start-up, for checks of what the player draws. With TOVIRA_SCREENSHOT_SCENE=play the player first
// plays the day, zooms the timeline to an hour around the position (Ctrl+wheel) and rests the mouse
// on the second camera's row there, so that the picture shows the measured speed and a preview.

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "QtPrompts.h"

namespace tovira::ui {

class CMainFrame;

class CToviraApp {
  public:
    CToviraApp(int& argc, char** argv);
    ~CToviraApp();

    // Starts the player and runs it to its end; the process's exit code.
    int Run();

    // A string value of the shared registry key; the default home folder when the key or the
    // value cannot be read.
    static std::string ReadSetting(const std::string& name);
    // $XDG_DATA_HOME/tovira/, else ~/.local/share/tovira/.
    static std::string DefaultHomeFolder();

  private:
    bool Start();
    void ScheduleScreenshot();
    // The scene of TOVIRA_SCREENSHOT_SCENE=play, `shot` once it is set.
    void PlayScene(const std::function<void()>& shot);

    QApplication app_;
    ui::QtPrompts prompts_;
    std::string home_;
    std::unique_ptr<CMainFrame> frame_;
    QTimer stopSignalPoll_;
};

}  // namespace tovira::ui
