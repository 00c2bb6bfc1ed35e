/*
 * Joins the engine, the panes and the dialogs into the player's main window. Buttons and the
 * language menu come in through OnCommand, other signals and timers through their own methods;
 * these drive the engine and then bring states_, the play clock and the controls into line with
 * it. Starting takes two steps: Create reads the settings, archives and texts, then FinishStartup
 * gives the engine its surface and opens the saved day. A day loads on a second thread behind a
 * modal dialog, and the destructor ends such threads before what they use is destroyed.
 */
#include "MainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cstdio>
#include <filesystem>

#include "CommandIds.h"
#include "Cp1251.h"
#include "FrameKeys.h"
#include "FrameSeek.h"
#include "RecorderWindow.h"
#include "SelectView.h"
#include "SingleInstance.h"
#include "platform/Socket.h"

namespace tovira::ui {

namespace {

// The buttons UpdateCommandUi refreshes from states_. kRealTime is not among them: its checked
// state lives in the button itself, where OnCommand and CurrentSettings read it.
constexpr int kCommandsWithButtons[] = {
    cmd::kPlayForward, cmd::kPause,           cmd::kPlayBackward,   cmd::kChooseDate, cmd::kChooseLayout,
    cmd::kFit54,       cmd::kRefreshPresence, cmd::kRecorderWindow, cmd::kConnect,    cmd::kEngineOption};

}  // namespace

// The engine is made in the initializer list because panes created in the body take references to
// it. The hour header likewise comes before the timeline, which is given a reference to it.
CMainFrame::CMainFrame(Prompts& prompts, std::string homeFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      prompts_(prompts),
      home_(std::move(homeFolder)),
      storage_(std::make_unique<CStorage>(prompts, home_)) {
    setObjectName(QStringLiteral("id128"));
    toolbar_ = new ui::FrameToolbar(this);
    toolbar_->setObjectName(QStringLiteral("toolbar128"));
    paneArea_ = new QWidget(this);
    paneArea_->setObjectName(QStringLiteral("panes"));
    video_ = new CVideoView(*this, paneArea_);
    video_->setObjectName(QStringLiteral("videoPane"));
    cameras_ = new ui::CCamerasForm(*this, paneArea_);
    commands_ = new ui::CCommandForm(*storage_, prompts_, paneArea_);
    commands_->ShowColumnState(layout_.ColumnExpanded());
    // The strip toggles the column by its real width: full width collapses it, and any other width
    // expands it.
    connect(commands_, &ui::CCommandForm::StripClicked, this,
            [this] { SetColumnExpanded(layout_.ColumnWidth() != ui::PaneLayout::kColumnExpanded); });
    connect(commands_, &ui::CCommandForm::ExportClicked, this, &CMainFrame::ShowExportDialog);
    connect(commands_, &ui::CCommandForm::SystemInfoClicked, this, &CMainFrame::ShowSystemInfo);
    connect(commands_, &ui::CCommandForm::MotionSearchClicked, this, &CMainFrame::ShowMotionSearch);
    hourHeader_ = new CTimetitleForm(*storage_, paneArea_);
    hourHeader_->setObjectName(QStringLiteral("hourHeaderPane"));
    hourHeader_->setCursor(Qt::SizeVerCursor);  // the hour header is the strip that sizes the timeline
    timeline_ = new CTimelineView(*storage_, *this, *hourHeader_, paneArea_);
    seek_ = new ui::FrameSeek(
        *storage_, [this](int slot) { JumpTo(slot); }, [this] { Pause(); }, this);
    connect(seek_, &ui::FrameSeek::Arrived, this, [this](std::int32_t frame) {
        toolbar_->TimeField().setText(FormatPosition(frame));
        timeline_->viewport()->update();
    });
    connect(timeline_, &CTimelineView::MotionEventClicked, this, &CMainFrame::SeekFrame);
    keys_ = new ui::FrameKeys(*this);
    // The typed text has to be taken before ShowPosition overwrites it. Focus goes to the video
    // before the jump, so the frame's keys work again at once.
    connect(&toolbar_->TimeField(), &QLineEdit::returnPressed, this, [this] {
        const QString typed = toolbar_->TimeField().text();
        // The field shows the position again, the one reached or the one kept.
        ShowPosition();
        video_->setFocus();
        keys_->GoToTime(typed);
    });
    // QLineEdit sends this after returnPressed as well. While a seek just begun is running, the
    // old position must not be written back; its arrival fills the field. Leaving the field
    // without Return drops what was typed.
    connect(&toolbar_->TimeField(), &QLineEdit::editingFinished, this, [this] {
        if (!seek_->Running()) ShowPosition();
    });
    markMenu_ = new CListMenu(this);
    markMenu_->setObjectName(QStringLiteral("markMenu"));
    caption_ = new ui::CaptionButtons(this);
    languageMenu_ = new CListMenu(this);
    languageMenu_->setObjectName(QStringLiteral("languageMenu"));
    netDlg_ = new ui::CNetworkDlg(prompts_, home_, this);
    cacheSize_ = new CCacheSize(prompts_, this);

    calendar_ = new ui::CCalendar(texts_, this);
    calendar_->setObjectName(QStringLiteral("id145"));
    preload_ = new ui::CPreLoadDlg(this);
    loader_ = std::make_unique<ui::CDayLoader>(*this, *preload_);
    cachePrompt_.setObjectName(QStringLiteral("timer110031"));
    // One shot for each StartCachePrompt. The dialog runs from the event loop, after that call has
    // returned, and its outcome replaces kPromptWaiting in promptState_.
    cachePrompt_.setSingleShot(true);
    cachePrompt_.setInterval(kCachePromptMs);
    connect(&cachePrompt_, &QTimer::timeout, this,
            [this] { promptState_ = RunCacheSizeDialog() ? kPromptAccepted : kPromptRefused; });

    playClock_.setObjectName(QStringLiteral("timer120033"));
    playClock_.setInterval(kPlayClockMs);
    recorderWatch_.setObjectName(QStringLiteral("timer120034"));
    recorderWatch_.setInterval(kRecorderWatchMs);
    connect(&playClock_, &QTimer::timeout, this, &CMainFrame::TickPlayClock);
    connect(&recorderWatch_, &QTimer::timeout, this, &CMainFrame::WatchRecorder);

    connect(toolbar_, &ui::FrameToolbar::Command, this, [this](int id) { OnCommand(id); });
    // This also fires when SpeedStep moves the slider. Focus returns to the frame, so the slider
    // does not keep the keyboard.
    connect(&toolbar_->Slider(), &QSlider::valueChanged, this, [this](int value) {
        storage_->SetSpeed(value);
        setFocus();
    });
    // Playback stops at once, but the close is queued, so the click handler finishes before the
    // window starts to go.
    connect(caption_, &ui::CaptionButtons::CloseClicked, this, [this] {
        Stop();
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    connect(caption_, &ui::CaptionButtons::LanguageClicked, this, &CMainFrame::ShowLanguageMenu);
    systemInfo_ = std::make_unique<ui::CSystemInfo>(true);

    // Marking starts off; the button shows it.
    states_.SetChecked(CommandStates::kEngineOption, false);
    // The filter sits on the application because the child widgets would otherwise receive keys,
    // wheel and mouse first. It sees the events of other windows too, which eventFilter has to
    // sort out.
    qApp->installEventFilter(this);
    UpdateCommandUi();
}

CMainFrame::~CMainFrame() {
    // Taking down the panes below can still send events, and these must no longer reach
    // eventFilter, which uses those panes.
    qApp->removeEventFilter(this);
    prompts_.SetWording({});  // the boxes outlive the table
    // A loading thread still at work reaches the panes and the engine.
    loader_->Abandon();
    loader_->Wait();
    // An export still running ends (and its thread is joined) while the engine is there.
    delete exportDlg_;
    exportDlg_ = nullptr;
    delete motionDlg_;  // its search reads through the engine
    motionDlg_ = nullptr;
    // The engine's threads draw into the video view's surface: they end before the view goes.
    storage_->Stop();
    // The video view and its full-screen window still reach the engine as they go; the engine
    // goes after them.
    delete video_;
    video_ = nullptr;
    storage_.reset();
}

// Brings the frame to the point where it can be shown. The settings come first because they carry
// the cell layout and the language index. It fails only when neither the saved language nor the
// first one loads; the engine's archives have been opened by then.
bool CMainFrame::Create() {
    settings_ = ui::SettingsFile::Read(SettingsPath());
    ApplySettings(settings_);
    layout_.SetClientSize(size());
    Relayout();
    // Local mode: the registry's archive folders are opened at once.
    storage_->InitSystem(kBoards, kPorts, CStorage::kLocal);

    languages_.Scan((std::filesystem::path(home_) / "language").string());
    // An installed player whose user has no language files of their own uses the installed ones.
    if (languages_.Count() == 0 && !sharedLanguages_.empty()) languages_.Scan(sharedLanguages_);
    languageMenu_->RemoveAll();
    // File i gets the id kLanguageBase + i, and OnCommand subtracts the base again to find the
    // file. The menu is therefore rebuilt from the same scan that Load uses.
    for (int i = 0; i < languages_.Count(); ++i) {
        languageMenu_->AddEntry(QString::fromStdString(languages_.OwnName(i)), cmd::kLanguageBase + i);
    }
    // A saved index whose file has gone falls back to the first language.
    if (!languages_.Load(settings_.language, texts_) && !languages_.Load(0, texts_)) return false;
    ApplyTexts();
    FillCalendar();
    const auto& saved = settings_.calendar;
    // The four numbers are cell, month, year and first cell, in the order CurrentSettings saves
    // them.
    calendar_->SetSelection({saved[0], saved[1], saved[2], saved[3]});
    recorderWatch_.start();
    // Asked at once, so the recorder button is right before the first timer interval has passed.
    WatchRecorder();
    // closeEvent saves settings only once this is set, so a start that failed above leaves the
    // saved file alone.
    created_ = true;
    return true;
}

void CMainFrame::FinishStartup() {
    storage_->SetWnd(&video_->Surface(), timeline_);
    // This looks like setting a value to itself, but it passes the button's state on to the
    // engine.
    SetMarkingMode(MarkingMode());
    video_->RecomputeScale();
    video_->Redraw();
    video_->update();
    // The position must be noted before startupFinished_ is set, because moveEvent then begins to
    // move the window back to it.
    fixedPosition_ = pos();
    // The day selected last, as "tovira.cfg" kept it.
    OpenDay();
    startupFinished_ = true;
    ApplyTexts();
    UpdateCommandUi();
}

// --- Commands -----------------------------------------------------------------------------

bool CMainFrame::OnCommand(int id) {
    // Language ids form a range as long as the file list, so they cannot be switch cases. With
    // three files, kLanguageBase to kLanguageBase + 2 are taken and the next id falls through to
    // the switch.
    if (id >= cmd::kLanguageBase && id < cmd::kLanguageBase + languages_.Count()) {
        LoadLanguage(id - cmd::kLanguageBase);
        return true;
    }
    switch (id) {
        case cmd::kPlayForward:
            PlayForward();
            break;
        case cmd::kPause:
            Pause();
            break;
        case cmd::kStop:
            Stop();
            break;
        case cmd::kPlayBackward:
            PlayBackward();
            break;
        case cmd::kChooseLayout:
            LayoutPrompt();
            break;
        case cmd::kFit54:
            ToggleFit54();
            break;
        case cmd::kRealTime:
            storage_->SetRealTime(toolbar_->Button(cmd::kRealTime)->isChecked());
            break;
        case cmd::kRefreshPresence:
            RefreshPresence();
            break;
        case cmd::kChooseDate:
            ChooseDate();
            break;
        case cmd::kRecorderWindow:
            SwitchToRecorder();
            break;
        case cmd::kConnect:
            Connect();
            break;
        case cmd::kEngineOption:
            ToggleEngineOption();
            break;
        default:
            // False tells the caller that the id is not one of the frame's commands; the buttons
            // are not refreshed.
            return false;
    }
    UpdateCommandUi();
    return true;
}

void CMainFrame::PlayForward() {
    Play(Direction::Forward);
}
void CMainFrame::PlayBackward() {
    Play(Direction::Backward);
}

// Resumes from the engine's position in the given direction. A chosenLayout_ of -1 means that no
// layout has been chosen: the user is asked for one, and playback does not start until the command
// is given again.
void CMainFrame::Play(Direction direction) {
    if (chosenLayout_ == -1) {
        LayoutPrompt();
        return;
    }
    // A seek under way holds a callback to Pause, which could stop the playback begun here.
    seek_->Cancel();
    direction_ = direction;
    pauseState_ = false;
    storage_->SetSpeed(toolbar_->Slider().value());
    storage_->Resume(direction);
    // The meter starts afresh from the present position, so samples from before a pause do not
    // count towards the new speed.
    speedMeter_.Reset(storage_->PlaybackPosition());
    states_.Played(direction);
    // Starting a running QTimer would begin its interval again, so it is left alone.
    if (!playClock_.isActive()) playClock_.start();
    SetControlState(true);
    UpdateCommandUi();
}

void CMainFrame::JumpTo(int slot) {
    // A jump the engine does not make (a day without recordings) leaves every state as it was.
    const std::int32_t left = storage_->PlaybackPosition();
    if (!storage_->Play(Direction::Forward, slot)) return;
    // This is the position from before the jump, read ahead of Play because Play moves it.
    speedMeter_.Reset(left);
    direction_ = Direction::Forward;
    pauseState_ = false;
    states_.Played(Direction::Forward);
    if (!playClock_.isActive()) playClock_.start();
    SetControlState(true);
    // The four playback commands become available whatever their state was, since the engine has
    // just shown that the day can be played.
    for (const int i : {CommandStates::kPlayForward, CommandStates::kPlayBackward, CommandStates::kStop,
                        CommandStates::kPause}) {
        states_.SetEnabled(i, true);
    }
    UpdateCommandUi();
}

// Unlike Stop, this leaves playClock_ running, so the time field keeps following the engine while
// frames are stepped. pauseState_ is set before ShowSpeed, which reads it, and it also keeps
// TickPlayClock from pausing again at each tick.
void CMainFrame::Pause() {
    storage_->Pause();
    pauseState_ = true;
    states_.Paused();
    ShowSpeed();
    SetControlState(false);
    UpdateCommandUi();
}

// Ends playback and returns the controls to rest. The engine has to stop before ShowSpeed and
// SetControlState, because both ask IsStopped: the speed field goes blank and the time field goes
// to 00:00:00, where a pause would keep the position.
void CMainFrame::Stop() {
    seek_->Cancel();
    storage_->Stop();
    // The engine forgets the selected tile when it stops: the panel's frame buttons follow.
    commands_->SelectionState(false);
    pauseState_ = false;
    states_.Stopped();
    playClock_.stop();
    ShowSpeed();
    SetControlState(false);
    video_->Redraw();
    video_->update();
    UpdateCommandUi();
}

// The camera buttons, export and the typed time are available only while nothing plays. The time
// is set to zero only for a stopped engine, so a paused one keeps its position in view.
void CMainFrame::SetControlState(bool playing) {
    cameras_->Enable(!playing);
    commands_->SetExportEnabled(!playing);
    toolbar_->TimeField().setEnabled(!playing);
    if (!playing && storage_->IsStopped()) toolbar_->TimeField().setText(QStringLiteral("00:00:00"));
}

void CMainFrame::LayoutPrompt() {
    // The chooser is supplied from outside, for instance by UseLayoutDialog. Without one the
    // request is only logged. An empty result means the user cancelled, and the layout stays.
    if (!layoutChooser_) {
        storage_->Log().Write("[-] Выбор вида: диалога выбора вида нет", CLog::kProgress);
        return;
    }
    if (const std::optional<LayoutChoice> choice = layoutChooser_()) ApplyLayout(*choice);
}

ui::CSelectView& CMainFrame::LayoutDialog() {
    if (!layoutDialog_) {
        // The dialog is given a folder that ends in a slash: "data" becomes "data/", while an
        // empty name stays empty.
        const std::string folder = home_.empty() || home_.back() == '/' ? home_ : home_ + "/";
        layoutDialog_ = new ui::CSelectView(texts_, prompts_, folder, this);
    }
    return *layoutDialog_;
}

void CMainFrame::UseLayoutDialog() {
    SetLayoutChooser([this]() -> std::optional<LayoutChoice> {
        ui::CSelectView& dialog = LayoutDialog();
        if (dialog.Show() != QDialog::Accepted) return std::nullopt;
        // Read after the dialog has closed, so the placing works from the cameras that are in the
        // cells at that moment. PlaceCameras gets these together with the whole camera list and
        // fills the chosen tiles.
        std::array<int, ui::FrameSettings::kCells> cellCameras{};
        for (int cell = 0; cell < ui::FrameSettings::kCells; ++cell) {
            cellCameras[static_cast<std::size_t>(cell)] = storage_->CellCamera(cell);
        }
        std::vector<int> cameras;
        for (int i = 0; i < storage_->CameraCount(); ++i) cameras.push_back(storage_->CameraAt(i));
        LayoutChoice choice;
        choice.index = dialog.ChosenIndex();
        choice.cells = ui::PlaceCameras(dialog.Tiles(), cellCameras, cameras);
        return choice;
    });
}

void CMainFrame::ApplyLayout(const LayoutChoice& choice) {
    chosenLayout_ = choice.index;
    for (int cell = 0; cell < ui::FrameSettings::kCells; ++cell) {
        const ui::FrameSettings::Cell& c = choice.cells[static_cast<std::size_t>(cell)];
        storage_->SetCellLayout(cell, c.rect);
        storage_->ChangeCellCamera(cell, c.camera);
    }
    // The scale depends on the new rectangles, so it is worked out before the redraw, and the
    // widget is updated last to bring the result to the screen.
    video_->RecomputeScale();
    video_->Redraw();
    video_->update();
}

void CMainFrame::ToggleFit54() {
    // The checked state is the setting itself, so it must change before the scale is worked out
    // again.
    states_.SetChecked(CommandStates::kFit54, !FitTo54());
    video_->RecomputeScale();
    video_->Redraw();
    video_->update();
}

void CMainFrame::RefreshPresence() {
    for (int camera = 0; camera < CStorage::kCameras; ++camera) {
        // Only shown cameras are rebuilt; the timeline is repainted once after the loop.
        if (storage_->IsCameraShown(camera)) storage_->BuildSlotPresence(camera);
    }
    timeline_->viewport()->update();
}

void CMainFrame::ChooseDate() {
    // The search reads the open day through the archive set-up that is about to be made again.
    if (motionDlg_) motionDlg_->EndSearch();
    timeline_->StopPreviews();
    storage_->InitSystem(kBoards, kPorts, networkMode_);
    // InitSystem may have found other day folders, so the calendar is filled again before it is
    // shown. If the user cancels, no other day is opened.
    FillCalendar();
    if (calendar_->Show() == QDialog::Accepted) OpenDay();
}

void CMainFrame::FillCalendar() {
    std::vector<std::string> names;
    for (int i = 0; i < storage_->DayFolderCount(); ++i) names.push_back(storage_->DayFolderAt(i));
    calendar_->FillFromFolderNames(names);
}

void CMainFrame::SwitchToRecorder() {
    const std::uint32_t window = ui::RecorderWindow::Find();
    // Without a recorder window nothing changes, and playback is not paused.
    if (window == 0) return;
    Pause();
    // Whoever comes back to the player after the recorder types the credentials again.
    netDlg_->AuthorDlg().Clear();
    ui::RecorderWindow::Activate(window);
}

void CMainFrame::Connect() {
    netDlg_->SetHomeFolder(home_);
    // A cancelled dialog leaves playback, the server and the open day untouched. Below this line
    // the old connection is given up.
    if (netDlg_->exec() != QDialog::Accepted) return;
    // The engine's threads read the archive source that is about to change.
    Stop();
    if (motionDlg_) motionDlg_->EndSearch();
    timeline_->StopPreviews();
    networkMode_ = netDlg_->NetworkMode() == 1 ? ArchiveMode::Network : ArchiveMode::Local;
    if (networkMode_ == CStorage::kNetwork) {
        // Kept whole: the day loading hands the engine the server again after a cache change.
        server_ = ui::ServerAccess{netDlg_->ServerAddress(), netDlg_->Roots(),     netDlg_->Caching(),
                                   netDlg_->CacheFolder(),   netDlg_->CacheSize(), 0};
        serverName_ = netDlg_->ServerName();
    } else {
        // Local mode replaces the whole record, so ApplyServerAccess finds no remote roots to add
        // and no cache folder.
        server_ = ui::ServerAccess{"127.0.0.1", {}, false, {}, 0, 0};
        serverName_.clear();
    }
    // The server must be set before ChooseDate, whose InitSystem opens the archives in the new
    // mode. The texts follow because the window title names the server.
    ApplyServerAccess();
    ApplyTexts();
    ChooseDate();
}

void CMainFrame::ToggleEngineOption() {
    SetMarkingMode(!MarkingMode());
}

// Keeps the button's state and the engine's mode the same. Leaving the mode also ends the mark,
// and UpdateCommandUi then asks the engine again whether an area is marked, on which the motion
// search button depends.
void CMainFrame::SetMarkingMode(bool on) {
    states_.SetChecked(CommandStates::kEngineOption, on);
    storage_->SetMarkingMode(on);
    if (!on) storage_->EndMark();
    UpdateCommandUi();
}

void CMainFrame::MarkChanged() {
    UpdateCommandUi();
}

void CMainFrame::MarkMenu(int cell, QPoint screenPoint) {
    const std::optional<CStorage::MarkedArea> mark = storage_->Marked();
    // The menu belongs to the marked cell only; a request from another cell is ignored.
    if (!mark || mark->cell != cell) return;
    // The entry is made anew for each opening, so it appears in the language now loaded.
    markMenu_->RemoveAll();
    markMenu_->AddEntry(QString::fromStdString(MotionSearchText()), cmd::kMotionSearch);
    if (markMenu_->ShowAt(nullptr, screenPoint) == cmd::kMotionSearch) ShowMotionSearch();
}

std::string CMainFrame::MotionSearchText() const {
    const std::string& text = texts_.Entry(TextId::MotionSearchCommand);
    return text.empty() ? std::string("Поиск движения в области") : text;
}

void CMainFrame::ShowMotionSearch() {
    const std::optional<CStorage::MarkedArea> mark = storage_->Marked();
    // A search needs both a loaded day and a marked area. UpdateCommandUi disables the button by
    // the same rule, but the mark menu comes here without it.
    if (!dayLoaded_ || !mark) return;
    if (!motionDlg_) {
        motionDlg_ = new ui::CMotionSearchDlg(*storage_, texts_, this);
        // Carries the found events to the timeline each time they change. The camera goes along,
        // as the spans belong to it alone.
        connect(motionDlg_, &ui::CMotionSearchDlg::EventsChanged, this, [this] {
            std::vector<CTimelineView::MotionSpan> spans;
            for (const MotionEvent& event : motionDlg_->Events())
                spans.push_back({event.startFrame, event.endFrame});
            timeline_->SetMotionEvents(motionDlg_->Camera(), std::move(spans));
        });
        connect(motionDlg_, &ui::CMotionSearchDlg::EventChosen, this, &CMainFrame::SeekFrame);
        // Over the right of the grid: the tiles' middle and the timeline stay in sight.
        const QRect video = PaneGeometry().video;
        // Placed only when first made, so a window the user has moved stays there. With the pane's
        // right edge at 1279 and a dialog 400 wide, x is 1279 - 400 - 10 = 869; a dialog wider
        // than the pane starts at 0.
        motionDlg_->move(paneArea_->mapToGlobal(
            QPoint(std::max(video.right() - motionDlg_->width() - 10, 0), video.top() + 10)));
    }
    // The mark is in the tiles' half-height space; the frame's own rows may be twice as many.
    const std::optional<CStorage::PictureCopy> shown = storage_->CopyPicture(mark->camera);
    // When the engine has no picture of the camera yet, the full height is assumed.
    const int frameHeight = shown ? shown->format.height : CVideoDraw::kFullHeight;
    motionDlg_->SetArea(mark->camera, ui::CMotionSearchDlg::PictureArea(mark->area, frameHeight));
    motionDlg_->show();
    motionDlg_->raise();
}

void CMainFrame::SeekFrame(std::int32_t frame) {
    // Frames are counted within the open day, so without a loaded day there is nothing to seek.
    if (!dayLoaded_ || frame < 0) return;
    seek_->Seek(frame);
}

void CMainFrame::TileSelected(bool selected) {
    tileSelected_ = selected;
    commands_->SelectionState(selected);
}

void CMainFrame::SpeedStep(int steps) {
    QSlider& slider = toolbar_->Slider();
    slider.setValue(slider.value() + steps);
    // setValue keeps the slider within its range, so the value is read back rather than added up.
    // At either end the slider does not change and sends no signal, yet the engine still gets the
    // speed.
    storage_->SetSpeed(slider.value());
}

void CMainFrame::StepFrame(Direction direction) {
    storage_->StepFrame(direction);
}

// Copies states_ into the buttons. A state set directly on one of these buttons lasts only until
// the next call, so changes have to go through states_. It is cheap to call after any change, and
// most methods here end with it.
void CMainFrame::UpdateCommandUi() {
    commands_->SetMotionSearchEnabled(dayLoaded_ && storage_->Marked().has_value());
    for (const int id : kCommandsWithButtons) {
        QAction* button = toolbar_->Button(id);
        if (!button) continue;
        const CommandStates::Shown shown = states_.Query(id, shownCount_);
        button->setEnabled(shown.enabled);
        if (button->isCheckable()) button->setChecked(shown.checked);
    }
}

void CMainFrame::SetCommandEnabled(int index, bool on) {
    states_.SetEnabled(index, on);
    UpdateCommandUi();
}

void CMainFrame::SetCommandChecked(int index, bool on) {
    states_.SetChecked(index, on);
    UpdateCommandUi();
}

void CMainFrame::SetShownCount(int count) {
    shownCount_ = count;
    UpdateCommandUi();
}

// --- Texts --------------------------------------------------------------------------------

bool CMainFrame::LoadLanguage(int i) {
    // On failure texts_ is unchanged, so the window keeps its language.
    if (!languages_.Load(i, texts_)) return false;
    ApplyTexts();
    return true;
}

// Brings a newly loaded text table to the whole window. It also runs when only the server changes,
// for the sake of the title.
void CMainFrame::ApplyTexts() {
    const std::string title =
        networkMode_ == CStorage::kNetwork ? texts_.NetworkWindowText(serverName_) : texts_.LocalWindowText();
    setWindowTitle(QString::fromStdString(title));
    const ui::TextLookup lookup = [this](TextId id) { return texts_.Entry(id); };
    netDlg_->SetTexts(lookup);
    cacheSize_->SetTexts(lookup);
    // The wording function reaches into this frame, which is why the destructor takes it away
    // again.
    prompts_.SetWording([this](const std::string& fixed) { return texts_.Reworded(fixed); });
    caption_->SetLanguageCode(QString::fromStdString(languages_.Code()));
    toolbar_->ApplyTexts(texts_);
    keys_->ApplyTips();  // after the tool tips it adds to
    cameras_->ApplyTexts(texts_);
    hourHeader_->ApplyTexts(texts_);
    timeline_->ApplyTexts(texts_);
    preload_->ApplyTexts(texts_);
    // The export, layout and motion dialogs are made on first use and may not exist yet.
    if (exportDlg_) exportDlg_->ApplyTexts();
    if (layoutDialog_) layoutDialog_->ApplyTexts();
    // Several information windows can be open at once, and the frame keeps a pointer to the last
    // one only, so the children are searched.
    for (ui::CSystemInfoDlg* info : findChildren<ui::CSystemInfoDlg*>()) info->ApplyTexts(texts_);
    if (motionDlg_) motionDlg_->ApplyTexts();
    commands_->SetMotionSearchText(QString::fromStdString(MotionSearchText()));
    calendar_->ApplyTexts();
    // A language file without the entry keeps the text the tiles have.
    if (const std::string& noRecording = texts_.Entry(TextId::NoRecording); !noRecording.empty()) {
        storage_->SetNoRecordingText(noRecording);
    }
    ShowDateField();
}

// The frame remembers where the date comes from rather than the finished text. After a change of
// language the calendar can then word the same day anew; a day opened by its folder name keeps
// that name.
void CMainFrame::ShowDateField() {
    QString text;
    switch (dateFieldShows_) {
        case DateField::Today:
            text = QString::fromStdString(calendar_->TodayText());
            break;
        case DateField::Selected:
            text = QString::fromStdString(calendar_->LongDate());
            break;
        case DateField::Opened:
            text = QString::fromStdString(openedDate_);
            break;
        case DateField::Blank:
            break;
    }
    toolbar_->DateField().setText(text);
}

void CMainFrame::ShowExportDialog() {
    // Export is enabled only while nothing plays, so playback is halted before the dialog appears.
    Pause();
    MadeExportDialog().Show();
}

ui::CExportDlg& CMainFrame::MadeExportDialog() {
    if (!exportDlg_) exportDlg_ = new ui::CExportDlg(*storage_, prompts_, texts_, this);
    return *exportDlg_;
}

void CMainFrame::ShowPosition() {
    toolbar_->TimeField().setText(FormatPosition(storage_->IsStopped() ? 0 : storage_->PlaybackPosition()));
}

// Positions count 25 frames to the second, and the part of a second is dropped. Frame 93787 is
// second 3751, which gives 1 hour, 62 % 60 = 2 minutes and 31 seconds: "01:02:31". A negative
// position shows as 00:00:00.
QString CMainFrame::FormatPosition(std::int32_t frames) {
    const int seconds = std::max(frames, 0) / 25;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return QString::fromLatin1(text);
}

void CMainFrame::ShowLanguageMenu(QPoint globalPosition) {
    const int id = languageMenu_->ShowAt(nullptr, globalPosition);
    if (id != CListMenu::kCancel) OnCommand(id);
}

// --- Opening a day ------------------------------------------------------------------------

void CMainFrame::OpenDay() {
    OpenDate(calendar_->SelectedDate());
}

bool CMainFrame::OpenDate(const std::string& date) {
    timeline_->StopPreviews();  // they read the day that goes
    // An empty or unknown date puts today's date in the field and returns before any state is
    // cleared, so the day loaded earlier remains, with its previews stopped.
    if (date.empty() || !storage_->SelectDate(date)) {
        dateFieldShows_ = DateField::Today;
        ShowDateField();
        return false;
    }
    if (motionDlg_) motionDlg_->ClearEvents();  // they were of the day that goes
    Stop();
    // The calendar's day is named in the language in use; another day by its folder's name.
    dateFieldShows_ = calendar_->SelectedDate() == date ? DateField::Selected : DateField::Opened;
    openedDate_ = date;
    ShowDateField();
    // The day's state: no camera listed, shown or present, no box.
    storage_->ClearShown();
    storage_->ClearCameraList();
    for (int camera = 0; camera < CStorage::kCameraNames; ++camera) storage_->SetCameraHasData(camera, false);
    cameras_->Reset();
    cameras_->ShowButtons(false);
    SetTimelineScrollHeight(20);
    SetShownCount(0);
    // False until the new day has been loaded, which keeps seeking and motion search off. This and
    // the clearing above come before the loader starts, so what its thread fills in is not wiped.
    dayLoaded_ = false;

    preload_->SetProgress(0);
    if (!loader_->Start()) {
        storage_->Log().Write("Ошибка запуска потока загрузки.", CLog::kError);
        return false;
    }
    // Blocks here but keeps events running until EndLoading finishes the dialog. True is returned
    // whatever the loading achieved; its outcome is in lastLoadResult_.
    preload_->exec();
    // The thread posts the dialog's end as its last step; it is about to return.
    loader_->Wait();
    UpdateCommandUi();
    return true;
}

void CMainFrame::EndLoading(int result) {
    // Stored before the dialog ends, so it is there when exec returns in OpenDate.
    lastLoadResult_ = result;
    preload_->Finish();
}

std::string CMainFrame::CameraNameBase() const {
    const std::string& base = texts_.Entry(TextId::CameraNameBase);
    return base.empty() ? std::string("Камера") : base;
}

std::string CMainFrame::NoArchiveText() const {
    const std::string& text = texts_.Entry(TextId::NoArchiveOfDay);
    return text.empty() ? std::string("Архив за выбранный день не найден.") : text;
}

// SetupNetwork comes first and the roots are added to the connection it describes.
void CMainFrame::ApplyServerAccess() {
    storage_->SetupNetwork(server_.address, server_.caching, server_.cacheFolder, server_.option);
    for (const std::string& root : server_.roots) storage_->AddRemoteRoot(root);
}

// The size and the waiting state are set before the timer starts, so the answer it brings cannot
// be overwritten here. The answer is read from promptState_.
void CMainFrame::StartCachePrompt(int neededMb) {
    cacheNeededMb_ = neededMb;
    promptState_ = kPromptWaiting;
    cachePrompt_.start();
}

bool CMainFrame::RunCacheSizeDialog() {
    // The dialog shows the server being read and the cache it uses now, so that its clearing
    // reaches the folder the engine caches into; the edited settings go back into the chosen
    // server they came from (which may be another one when the connection was made from the
    // available servers).
    wire::ServerRecord record;
    const bool chosen = netDlg_->CopyCurrentServer(record);
    // Two records are kept apart: `shown` describes the server being read and is only displayed,
    // while `record` is the chosen entry that is written back.
    wire::ServerRecord shown = record;
    if (const auto address = platform::ParseIPv4(server_.address)) {
        // The highest byte goes first: i = 0 shifts by 24 bits, i = 3 by none. An address that is
        // not IPv4 text leaves the chosen record's bytes in place.
        for (std::size_t i = 0; i < 4; ++i)
            shown.address[i] = static_cast<std::uint8_t>(*address >> (24 - 8 * i));
    }
    shown.name = Cp1251::FromUtf8Lossy(serverName_);
    // A folder name that Windows-1251 cannot hold falls back to the chosen record's folder.
    shown.cacheFolder = Cp1251::FromUtf8(server_.cacheFolder).value_or(record.cacheFolder);
    shown.cacheMegabytes = server_.cacheSizeMb;
    cacheSize_->SetInputs(shown, storage_->SelectedDate());
    if (cacheSize_->Show() != QDialog::Accepted) return false;
    server_.cacheFolder = cacheSize_->CacheFolder();
    server_.cacheSizeMb = cacheSize_->CacheSize();
    // The outputs go into `record`, not `shown`, or the name and address of the server being read
    // would replace those of the chosen one. Without a current server in the dialog only server_
    // is changed.
    if (chosen) {
        cacheSize_->CopyOutputs(record);
        netDlg_->SetCurrentServer(record);
    }
    return true;
}

void CMainFrame::SetTimelineScrollHeight(int height) {
    timeline_->SetScrollHeight(height);
}

void CMainFrame::RepaintTimeline() {
    timeline_->viewport()->update();
}

// --- System information -------------------------------------------------------------------

void CMainFrame::ShowSystemInfo() {
    const QPoint position = paneArea_->mapToGlobal(PaneGeometry().cameras.topLeft() + QPoint(5, 40));
    // Each call opens a further window and lets earlier ones stay; the pointer follows the newest.
    lastSystemInfo_ =
        new ui::CSystemInfoDlg(*systemInfo_, texts_, storage_->CurrentDayFolder(), position, this);
    lastSystemInfo_->show();
}

// --- Timers -------------------------------------------------------------------------------

void CMainFrame::TickPlayClock() {
    toolbar_->TimeField().setText(FormatPosition(storage_->PlaybackPosition()));
    // The engine holds by itself at the end of the day, or when no file could be opened.
    if (storage_->IsHeld() && !pauseState_) Pause();
    ShowSpeed();
}

// A stopped engine shows an empty field, a paused one shows speed 0, and both clear the meter so
// the pause is not measured. While playing, each call adds a sample; until the meter can give a
// factor the old text stays.
void CMainFrame::ShowSpeed() {
    QLabel& field = toolbar_->SpeedField();
    if (storage_->IsStopped() || pauseState_) {
        speedMeter_.Reset();
        field.setText(storage_->IsStopped() ? QString() : ui::SpeedMeter::Text(0));
        return;
    }
    speedMeter_.Sample(ui::SpeedMeter::Clock::now(), storage_->PlaybackPosition());
    if (const std::optional<double> factor = speedMeter_.Factor())
        field.setText(ui::SpeedMeter::Text(*factor));
}

void CMainFrame::WatchRecorder() {
    const bool found = ui::RecorderWindow::Find() != 0;
    // states_ remembers the last answer, so the buttons are refreshed only when the recorder
    // appears or goes.
    if (found == states_.Enabled(CommandStates::kRecorderWindow)) return;
    states_.SetEnabled(CommandStates::kRecorderWindow, found);
    UpdateCommandUi();
}

// --- Layout -------------------------------------------------------------------------------

void CMainFrame::Relayout() {
    const ui::PaneLayout::Panes panes = layout_.Compute();
    // The pane rectangles are relative to this area below the toolbar, not to the frame. A window
    // too low for any pane gives it height 0 rather than a negative one.
    paneArea_->setGeometry(0, ui::PaneLayout::kToolbarHeight, width(), std::max(layout_.UsableHeight(), 0));
    video_->setGeometry(panes.video);
    cameras_->setGeometry(panes.cameras);
    commands_->setGeometry(panes.commands);
    hourHeader_->setGeometry(panes.hourHeader);
    timeline_->setGeometry(panes.timeline);
    hourHeader_->Layout();
    // While the strip is dragged the pictures are not repainted at each move; EndStripDrag redraws
    // them once at the end.
    if (!layout_.Dragging() && !storage_->IsStopped()) storage_->RepaintAll();
    update();
}

void CMainFrame::SetColumnExpanded(bool expanded) {
    layout_.SetColumnExpanded(expanded);
    commands_->ShowColumnState(expanded);
    Relayout();
}

ui::PaneLayout::Panes CMainFrame::PaneGeometry() const {
    ui::PaneLayout::Panes p;
    p.video = video_->geometry();
    p.cameras = cameras_->geometry();
    p.commands = commands_->geometry();
    p.hourHeader = hourHeader_->geometry();
    p.timeline = timeline_->geometry();
    // The strip has no widget of its own, so its place comes from the layout instead of a
    // geometry.
    p.strip = layout_.Compute().strip;
    return p;
}

void CMainFrame::resizeEvent(QResizeEvent*) {
    toolbar_->setGeometry(0, 0, width(), ui::FrameToolbar::kHeight);
    caption_->Place();
    layout_.SetClientSize(size());
    Relayout();
}

void CMainFrame::moveEvent(QMoveEvent*) {
    // The window stays where start-up put it; a maximized window is placed by the desktop.
    if (!startupFinished_) return;
    if (isMaximized() || isFullScreen()) {
        fixedPosition_ = pos();
    } else if (pos() != fixedPosition_) {
        // This raises another move event, but the position then equals fixedPosition_ and the
        // chain ends.
        move(fixedPosition_);
    }
}

// --- Mouse: strip drag, wheel, middle button ------------------------------------------------

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            // Keys count only for widgets of this very window, so typing in a dialog or in full
            // screen is not taken as a command. Objects that are no widgets fail the cast.
            if (auto* target = qobject_cast<QWidget*>(watched); target && target->window() == this) {
                if (keys_->Press(target, *static_cast<QKeyEvent*>(event))) return true;
            }
            return QWidget::eventFilter(watched, event);
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            break;
        default:
            return QWidget::eventFilter(watched, event);
    }
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != this) return QWidget::eventFilter(watched, event);
    return FilterMouse(target, event) || QWidget::eventFilter(watched, event);
}

bool CMainFrame::FilterMouse(QWidget* target, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        // The video grid turns its own wheel into steps; everywhere else the frame does.
        if (target == video_ || video_->isAncestorOf(target)) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Ctrl+wheel zooms the timeline.
        if ((wheel->modifiers() & Qt::ControlModifier) && timeline_->isAncestorOf(target)) return false;
        // A wheel notch is 120 units, and fine wheels send less, so the rest is carried over.
        // Three turns of 50 make 150: one step, with 30 kept. A large turn gives several steps in
        // one go.
        wheelRest_ += wheel->angleDelta().y();
        while (wheelRest_ >= 120 || wheelRest_ <= -120) {
            const bool away = wheelRest_ > 0;
            wheelRest_ += away ? -120 : 120;
            // The wheel steps single frames while paused and changes the speed otherwise.
            if (pauseState_) {
                StepFrame(away ? Direction::Forward : Direction::Backward);
            } else {
                SpeedStep(away ? 1 : -1);
            }
        }
        return true;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The target can be any child, so the point is converted through screen coordinates into those
    // of the pane area, which the layout uses.
    const QPoint point = paneArea_->mapFromGlobal(mouse->globalPosition().toPoint());
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // BeginDrag decides whether the point is on the strip. If so, the press is consumed
            // and the engine is told; EndStripDrag must later undo both.
            if (mouse->button() == Qt::LeftButton && layout_.BeginDrag(point)) {
                storage_->SetDragging(true);
                return true;
            }
            return false;
        case QEvent::MouseMove:
            if (!layout_.Dragging()) return false;
            if (layout_.DragTo(point)) {
                Relayout();
            } else if (!layout_.Dragging()) {
                EndStripDrag();  // the mouse left the panes
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (mouse->button() == Qt::MiddleButton) {
                storage_->SetSpeed(toolbar_->Slider().value());
                video_->setFocus();
                // False lets the widget under the mouse receive the release as well.
                return false;
            }
            if (mouse->button() == Qt::LeftButton && layout_.Dragging()) {
                EndStripDrag();
                return true;
            }
            return false;
        default:
            return false;
    }
}

// Runs on release and also when the layout has ended the drag by itself, so the engine's dragging
// flag is cleared on both paths.
void CMainFrame::EndStripDrag() {
    layout_.EndDrag();
    storage_->SetDragging(false);
    video_->Redraw();
    video_->update();
}

// --- Settings and close ---------------------------------------------------------------------

std::string CMainFrame::SettingsPath() const {
    return (std::filesystem::path(home_) / ui::SettingsFile::kName).string();
}

// Hands the saved values to the engine, the layout and the buttons without drawing anything;
// Create lays out the panes afterwards. Each setting with more than one holder, such as the column
// or real time, has to be given to all of them here.
void CMainFrame::ApplySettings(const ui::FrameSettings& settings) {
    chosenLayout_ = settings.layout;
    for (int cell = 0; cell < ui::FrameSettings::kCells; ++cell) {
        const ui::FrameSettings::Cell& c = settings.cells[static_cast<std::size_t>(cell)];
        storage_->SetCellLayout(cell, c.rect);
        storage_->SetCellCamera(cell, c.camera);
    }
    layout_.SetBottomHeight(settings.bottomHeight);
    layout_.SetColumnExpanded(settings.columnExpanded);
    commands_->ShowColumnState(settings.columnExpanded);
    states_.SetChecked(CommandStates::kFit54, settings.fit54);
    toolbar_->Button(cmd::kRealTime)->setChecked(settings.realTime);
    storage_->SetRealTime(settings.realTime);
}

ui::FrameSettings CMainFrame::CurrentSettings() const {
    // Starting from the settings as read keeps values that are not gathered below, among them the
    // language when none has been loaded.
    ui::FrameSettings s = settings_;
    s.layout = chosenLayout_;
    for (int cell = 0; cell < ui::FrameSettings::kCells; ++cell) {
        s.cells[static_cast<std::size_t>(cell)] = {storage_->CellLayout(cell), storage_->CellCamera(cell)};
    }
    s.bottomHeight = layout_.BottomHeight();
    s.columnExpanded = layout_.ColumnExpanded();
    s.fit54 = FitTo54();
    s.realTime = toolbar_->Button(cmd::kRealTime)->isChecked();
    const ui::CCalendar::Selection selection = calendar_->GetSelection();
    s.calendar = {selection.cell, selection.month, selection.year, selection.firstCell};
    if (languages_.Current() >= 0) s.language = languages_.Current();
    return s;
}

void CMainFrame::SaveSettings() {
    // Before the engine knows its capacity, the number of cells stands in for it.
    const int channels =
        storage_->CameraCapacity() > 0 ? storage_->CameraCapacity() : ui::FrameSettings::kCells;
    if (!ui::SettingsFile::Write(SettingsPath(), CurrentSettings(), channels)) {
        storage_->Log().Write("[-] Не записан " + SettingsPath(), CLog::kError);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A window can receive more than one close event; the guard keeps the settings from being
    // written twice. Playback stops and the timers end before the settings are gathered.
    if (!closed_) {
        closed_ = true;
        Stop();
        playClock_.stop();
        recorderWatch_.stop();
        if (created_) SaveSettings();
        ui::SingleInstance(home_).RemovePidFile();
    }
    event->accept();
}

}  // namespace tovira::ui
