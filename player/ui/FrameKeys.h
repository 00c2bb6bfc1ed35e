#pragma once
// The main window's keys and its typed time: each key runs the command its button runs (and,
// like a disabled button, nothing while that command is disabled) or goes to a recorded moment;
// the time field's text goes to the first recorded frame at or after that time. The keys act
// wherever the focus is in the window except in a text field, which keeps its own keys.

#include <QKeyCombination>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "TextTable.h"
#include "engine/Direction.h"

class QKeyEvent;
class QWidget;

namespace tovira::ui {

class CMainFrame;
class CKeysHelpDlg;

class FrameKeys : public QObject {
    Q_OBJECT

  public:
    // Shift+Left/Right moves this many seconds.
    static constexpr int kLeapSeconds = 10;

    enum class Action {
        PlayPause,
        StepBack,
        StepForward,
        LeapBack,
        LeapForward,
        PreviousRecording,
        NextRecording,
        DayFirst,
        DayLast,
        Faster,
        Slower,
        FullScreen,
        SaveFrame,
        Print,
        Export,
        Help,
    };
    struct Binding {
        QKeyCombination key;
        Action action;
    };
    // Every key, in the order the help window lists them.
    static const std::vector<Binding>& Bindings();
    // A row of the help window: the keys as they are written and what they do.
    struct HelpRow {
        std::vector<QKeyCombination> keys;
        TextId text;
        const char* fallback;
    };
    static const std::vector<HelpRow>& HelpRows();
    static QString KeysText(const HelpRow& row, const TextTable& texts);

    // What the time field's text says: a frame of the day, no time at all, or a time the day has
    // not (24:00 and later).
    struct TypedTime {
        enum class Kind { Frame, NotATime, OutsideDay };
        Kind kind = Kind::NotATime;
        std::int32_t frame = 0;
    };
    static TypedTime ParseTime(const QString& text);

    explicit FrameKeys(CMainFrame& frame);

    // A key pressed on `target`, a widget of the window; true when it was one of the keys.
    bool Press(QWidget* target, const QKeyEvent& event);
    // Goes to the time the field holds (Enter in the field); a text that is no time of the day,
    // or a time after the day's last recording, is refused with a message and changes nothing.
    void GoToTime(const QString& text);
    // The keys in the tool tips of the buttons they press, after the buttons' own texts.
    void ApplyTips();
    // The help window, made at its first showing.
    CKeysHelpDlg* HelpWindow() const { return help_; }
    void ShowHelp();

  private:
    void Run(Action action);
    void PlayPause();
    // Runs a toolbar command as its button does, and only while the button is enabled.
    void Press(int command);
    void ClickPanel(int id);
    void OpenFullScreen();
    // Walks to `frame`, paused there; playback that was running goes on from it.
    void MoveTo(std::optional<std::int32_t> frame);
    void StepFrame(Direction direction);
    void Leap(Direction direction);
    void NeighbourRecording(Direction direction);
    bool CanMove();
    void Refuse(TextId id, const char* fallback, const QString& text);

    CMainFrame& frame_;
    CKeysHelpDlg* help_ = nullptr;
    // The walk under way was started from play: on arriving at `target` play goes on.
    struct Resume {
        Direction direction;
        std::int32_t target;
    };
    std::optional<Resume> resume_;
};

}  // namespace tovira::ui
