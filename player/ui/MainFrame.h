#pragma once
// CMainFrame, the player's one top-level window: a frameless, unmovable window with the toolbar,
// the close and language buttons at its top right, and the five panes (video grid, camera
// selection, command panel, hour header, timeline). It owns the engine for the whole run and
// composes the helpers that carry its duties: the text table and the language files, the
// settings file, the pane layout with its strip drag, and the command states.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Calendar.h"
#include "CamerasForm.h"
#include "CaptionButtons.h"
#include "CommandForm.h"
#include "CommandStates.h"
#include "DayLoader.h"
#include "ExportDlg.h"
#include "FrameToolbar.h"
#include "FullScreen.h"  // VideoView.h hands out a QPointer<CFullScreen>
#include "LanguageFiles.h"
#include "ListMenu.h"
#include "MotionSearchDlg.h"
#include "PaneLayout.h"
#include "SpeedMeter.h"
#include "SystemInfo.h"
#include "SystemInfoDlg.h"
#include "TextTable.h"
#include "TimelineView.h"
#include "TimetitleForm.h"
#include "VideoView.h"
#include "VideoViewHost.h"
#include "engine/Storage.h"
#include "netui/CacheSize.h"
#include "netui/NetworkDlg.h"
#include "settings/FrameSettings.h"

namespace tovira::ui {

class CSelectView;
class FrameKeys;
class FrameSeek;

class CMainFrame : public QWidget, public VideoViewHost, public ui::CamerasFormHost, public TimelineHost {
    Q_OBJECT

  public:
    static constexpr int kPlayClockMs = 500;       // timer 120033
    static constexpr int kRecorderWatchMs = 1000;  // timer 120034
    static constexpr int kBoards = 5, kPorts = 4;
    static constexpr int kCachePromptMs = 100;  // timer 110031, one shot
    // The network prompt state: the cache dialog's answer as the loading thread polls it.
    enum PromptState { kPromptWaiting = 0, kPromptRefused = 1, kPromptAccepted = 2 };

    // What a layout choice hands the frame: its index and each cell's rectangle and camera.
    struct LayoutChoice {
        int index = -1;
        std::array<ui::FrameSettings::Cell, ui::FrameSettings::kCells> cells{};
    };
    using LayoutChooser = std::function<std::optional<LayoutChoice>()>;

    // Builds the window and its panes and creates the engine (its log below `homeFolder`).
    CMainFrame(Prompts& prompts, std::string homeFolder, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The window's start: reads "tovira.cfg", lays out, initializes the engine in local mode,
    // finds the language files and loads the saved one. False when no language can be loaded
    // (the program cannot show its texts and ends).
    bool Create();
    // Where the language files are looked for when the home folder has none (the installed ones).
    void SetSharedLanguageFolder(std::string folder) { sharedLanguages_ = std::move(folder); }
    // After the window is shown: hands the engine its windows, scales and draws the grid, and
    // fixes the window in place.
    void FinishStartup();
    bool StartupFinished() const { return startupFinished_; }

    // --- Commands ---------------------------------------------------------------------------
    // Runs a command id (toolbar buttons, language entries 100000 + i); false for an unknown id.
    bool OnCommand(int id);
    void PlayForward() override;
    void PlayBackward() override;
    void Pause() override;
    void Stop();
    void LayoutPrompt() override;
    bool LayoutChosen() const override { return chosenLayout_ != -1; }
    // A click on the timeline: forward play from `slot`, with the states of forward play.
    void JumpTo(int slot) override;
    void ApplyLayout(const LayoutChoice& choice);
    void ToggleFit54();
    void RefreshPresence();
    void ChooseDate();
    void SwitchToRecorder();
    void Connect();
    void ToggleEngineOption();
    // Pauses playback, then shows the export dialog (one for the whole run: its folder and pause
    // survive between showings).
    void ShowExportDialog();
    ui::CExportDlg* ExportDialog() { return exportDlg_; }
    // The export dialog, made if it was not yet.
    ui::CExportDlg& MadeExportDialog();
    // The motion search window over the marked area (one for the whole run); nothing without a
    // whole mark.
    void ShowMotionSearch();
    ui::CMotionSearchDlg* MotionSearchDialog() { return motionDlg_; }
    // Playback paused at `frame` of the day, walked to with the jump and single steps.
    void SeekFrame(std::int32_t frame);
    ui::FrameSeek& Seeker() { return *seek_; }
    // The window's keys and the time field's typed time.
    ui::FrameKeys& Keys() { return *keys_; }
    CListMenu& MarkMenu() { return *markMenu_; }
    // The layout chooser dialog, once there is one; without it the prompt changes nothing.
    void SetLayoutChooser(LayoutChooser chooser) { layoutChooser_ = std::move(chooser); }
    // The chooser is the view-layout dialog over "pviews.cfg" in the home folder.
    void UseLayoutDialog();
    ui::CSelectView& LayoutDialog();

    // What the toolbar shows of each command, from the flags and the shown-camera count.
    void UpdateCommandUi();
    ui::CommandStates& States() { return states_; }
    // Other windows change a command's flags by its state index; the toolbar follows at once.
    void SetCommandEnabled(int index, bool on);
    void SetCommandChecked(int index, bool on);
    void SetShownCount(int count);
    int ShownCount() const { return shownCount_; }
    void SetDayLoaded(bool loaded) { dayLoaded_ = loaded; }

    // --- Opening a day ----------------------------------------------------------------------
    // Opens the day `date` ("DD-MM-YYYY"): stops, resets the day, loads it on the loading thread
    // behind the modal progress dialog. False when the engine has no such day (or the thread
    // could not start).
    bool OpenDate(const std::string& date);
    // Opens the calendar's selected day (start-up, the date command, the connect command).
    void OpenDay();
    ui::CCalendar& Calendar() { return *calendar_; }
    // The calendar offers the days of the engine's day folders.
    void FillCalendar();
    ui::CCamerasForm& CamerasForm() { return *cameras_; }
    ui::CPreLoadDlg& PreLoadDialog() { return *preload_; }
    // Message 11000: ends the progress dialog; `result` is the loading's CDayLoader::Result.
    void EndLoading(int result);
    int LastLoadResult() const { return lastLoadResult_; }
    std::string CameraNameBase() const;
    std::string NoArchiveText() const;
    Prompts& UserPrompts() { return prompts_; }

    // The server the archive is read from, as the connection dialog left it.
    void SetServerAccess(const ui::ServerAccess& access) { server_ = access; }
    const ui::ServerAccess& CurrentServerAccess() const { return server_; }
    // Hands the engine the server's address, cache settings and archive roots.
    void ApplyServerAccess();
    // The cache check of the day loading: timer 110031 then shows the cache dialog, whose answer
    // goes to the prompt state. Any thread reads the state.
    void StartCachePrompt(int neededMb);
    int PromptState() const { return promptState_; }
    // Shows the cache settings dialog for a cache that must hold `CacheNeededMb()`; true when
    // the user accepted (the server access then holds the new settings).
    bool RunCacheSizeDialog();
    int CacheNeededMb() const { return cacheNeededMb_; }
    int TimelineScrollHeight() const { return timeline_->ScrollHeight(); }

    // --- CamerasFormHost ----------------------------------------------------------------------
    CStorage& Engine() override { return *storage_; }
    int ShownCameraCount() const override { return shownCount_; }
    void SetShownCameraCount(int count) override { SetShownCount(count); }
    void StopPlayback() override { Stop(); }
    void SetTimelineScrollHeight(int height) override;
    void RepaintTimeline() override;
    CListMenu& GridCameraMenu() override { return video_->CameraMenu(); }

    // --- Texts ------------------------------------------------------------------------------
    const ui::TextTable& Texts() const { return texts_; }
    const ui::LanguageFiles& Languages() const { return languages_; }
    bool LoadLanguage(int i);
    // Every window of the frame, open dialogs included, in the language in use.
    void ApplyTexts();
    static QString FormatPosition(std::int32_t frames);
    // The time field shows the playback position (what a typed text gives way to).
    void ShowPosition();

    // --- Layout -----------------------------------------------------------------------------
    ui::PaneLayout& Layout() { return layout_; }
    void Relayout();
    void SetColumnExpanded(bool expanded);
    ui::PaneLayout::Panes PaneGeometry() const;

    // --- Settings ---------------------------------------------------------------------------
    std::string SettingsPath() const;
    ui::FrameSettings CurrentSettings() const;
    void SaveSettings();
    const std::string& HomeFolder() const { return home_; }

    // --- System information -----------------------------------------------------------------
    // Opens another system information window beside the camera selection form, showing the
    // disk of the open day's folder.
    void ShowSystemInfo();
    ui::CSystemInfo& SystemInfo() { return *systemInfo_; }
    ui::CSystemInfoDlg* LastSystemInfo() const { return lastSystemInfo_; }

    // --- Timers -----------------------------------------------------------------------------
    void TickPlayClock();  // 120033
    // The measured speed beside the slider: blank when stopped, ×0 while paused.
    void ShowSpeed();
    void WatchRecorder();  // 120034
    bool PlayClockRunning() const { return playClock_.isActive(); }

    ui::FrameToolbar& Toolbar() { return *toolbar_; }
    CVideoView& VideoView() { return *video_; }
    CTimelineView& Timeline() { return *timeline_; }
    CTimetitleForm& HourHeader() { return *hourHeader_; }
    ui::CCommandForm& CommandForm() { return *commands_; }
    ui::CaptionButtons& Caption() { return *caption_; }
    CListMenu& LanguageMenu() { return *languageMenu_; }
    ui::CNetworkDlg& NetworkDlg() { return *netDlg_; }
    CCacheSize& CacheSizeDlg() { return *cacheSize_; }
    // The archive the frame reads: the server's (network) or this machine's (local).
    ArchiveMode NetworkMode() const { return networkMode_; }

    // --- VideoViewHost ----------------------------------------------------------------------
    CStorage& Storage() override { return *storage_; }
    bool DayLoaded() const override { return dayLoaded_; }
    bool StripDragging() const override { return layout_.Dragging(); }
    bool FitTo54() const override { return states_.Checked(ui::CommandStates::kFit54); }
    bool MarkingMode() const override { return states_.Checked(ui::CommandStates::kEngineOption); }
    void SetMarkingMode(bool on) override;
    bool PauseState() const override { return pauseState_; }
    Direction LastDirection() const override { return direction_; }
    void SpeedStep(int steps) override;
    void StepFrame(Direction direction) override;
    void TileSelected(bool selected) override;
    void MarkChanged() override;
    void MarkMenu(int cell, QPoint screenPoint) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Play(Direction direction);
    void SetControlState(bool playing);
    void ApplySettings(const ui::FrameSettings& settings);
    void ShowLanguageMenu(QPoint globalPosition);
    void ShowDateField();
    std::string MotionSearchText() const;
    // The strip drag and the wheel, for every widget of this window.
    bool FilterMouse(QWidget* target, QEvent* event);
    void EndStripDrag();

    Prompts& prompts_;
    std::string home_;
    std::string sharedLanguages_;
    std::unique_ptr<CStorage> storage_;
    ui::TextTable texts_;
    ui::LanguageFiles languages_;
    ui::PaneLayout layout_;
    ui::CommandStates states_;
    ui::FrameSettings settings_;  // as read; the parts the frame does not hold yet are kept

    ui::FrameToolbar* toolbar_;
    ui::CaptionButtons* caption_;
    CListMenu* languageMenu_;
    QWidget* paneArea_;
    CVideoView* video_;
    ui::CCamerasForm* cameras_;
    ui::CCommandForm* commands_;
    CTimetitleForm* hourHeader_;
    CTimelineView* timeline_;
    ui::CNetworkDlg* netDlg_;
    CCacheSize* cacheSize_;

    ui::CCalendar* calendar_;
    ui::CPreLoadDlg* preload_;
    std::unique_ptr<ui::CDayLoader> loader_;
    ui::ServerAccess server_;
    QTimer cachePrompt_;
    std::atomic<int> promptState_{kPromptWaiting};
    int cacheNeededMb_ = 0;
    int lastLoadResult_ = 0;
    ui::CExportDlg* exportDlg_ = nullptr;        // made at its first showing
    ui::CMotionSearchDlg* motionDlg_ = nullptr;  // made at its first showing
    ui::FrameSeek* seek_;
    ui::FrameKeys* keys_;
    CListMenu* markMenu_;

    QTimer playClock_;
    ui::SpeedMeter speedMeter_;
    QTimer recorderWatch_;
    LayoutChooser layoutChooser_;
    std::unique_ptr<ui::CSystemInfo> systemInfo_;
    QPointer<ui::CSystemInfoDlg> lastSystemInfo_;
    ui::CSelectView* layoutDialog_ = nullptr;

    // What the date field shows, so that a language switch can say it again.
    enum class DateField { Blank, Today, Selected, Opened };
    DateField dateFieldShows_ = DateField::Blank;
    std::string openedDate_;
    ArchiveMode networkMode_ = ArchiveMode::Local;  // as the connection dialog left it
    std::string serverName_;                        // UTF-8; in network mode
    int shownCount_ = 0;
    int chosenLayout_ = -1;
    Direction direction_ = Direction::Forward;  // of the last play command
    bool pauseState_ = false;
    bool dayLoaded_ = false;
    bool tileSelected_ = false;
    bool startupFinished_ = false;
    bool created_ = false;
    bool closed_ = false;
    QPoint fixedPosition_;
    int wheelRest_ = 0;  // eighths of a degree not yet turned into a step
};

}  // namespace tovira::ui
