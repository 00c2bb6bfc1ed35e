/*
 * Turns key presses and typed times into commands or into walks to recorded frames. A press is
 * matched against one table of chords and dispatched; the moving actions work out a recorded frame
 * from the current position and pass it to the window's seeker. A walk started during play leaves
 * a resume wish behind, which the seeker's arrival signal uses to start play again. The help rows
 * and the tool tips name the same keys from lists of their own, so a changed chord has to be
 * changed in each of them.
 */
#include "FrameKeys.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <algorithm>
#include <utility>

#include "CommandIds.h"
#include "FrameSeek.h"
#include "KeysHelpDlg.h"
#include "MainFrame.h"
#include "engine/RecordedFrames.h"

namespace tovira::ui {
namespace {

// The other modifier bits, such as the one Qt sets for the numeric keypad, are masked out, so the
// keypad's plus matches the same binding as the main one.
constexpr Qt::KeyboardModifiers kChordModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// A key as the windows write it: the letters and names printed on the keys, the space bar
// in the language in use, the arrows as arrows.
QString KeyName(QKeyCombination key, const TextTable& texts) {
    QString name;
    // Ctrl and Shift are the modifiers the tables here use; a chord with Alt or Meta would need
    // its own prefix.
    if (key.keyboardModifiers() & Qt::ControlModifier) name += QStringLiteral("Ctrl+");
    if (key.keyboardModifiers() & Qt::ShiftModifier) name += QStringLiteral("Shift+");
    switch (key.key()) {
        case Qt::Key_Space:
            return name + QString::fromStdString(texts.Text(TextId::KeySpace, "Пробел"));
        case Qt::Key_Left:
            return name + QChar(0x2190);
        case Qt::Key_Right:
            return name + QChar(0x2192);
        default:
            // Portable text is not translated, so Home or F1 reads the same in every language.
            return name + QKeySequence(key.key()).toString(QKeySequence::PortableText);
    }
}

bool IsTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

std::int32_t FrameOfMoves(const CStorage& engine, const FrameSeek& seek) {
    // Keys pressed faster than the walk add up from where the last one leads.
    return seek.Running() ? seek.Target() : engine.PlaybackPosition();
}

}  // namespace

const std::vector<FrameKeys::Binding>& FrameKeys::Bindings() {
    // Built once, at the first call. Press takes the first match from the top, so a chord entered
    // twice would run only its first action.
    static const std::vector<Binding> bindings = {
        {Qt::Key_Space, Action::PlayPause},
        {Qt::Key_Left, Action::StepBack},
        {Qt::Key_Right, Action::StepForward},
        {Qt::ShiftModifier | Qt::Key_Left, Action::LeapBack},
        {Qt::ShiftModifier | Qt::Key_Right, Action::LeapForward},
        {Qt::ControlModifier | Qt::Key_Left, Action::PreviousRecording},
        {Qt::ControlModifier | Qt::Key_Right, Action::NextRecording},
        {Qt::Key_Home, Action::DayFirst},
        {Qt::Key_End, Action::DayLast},
        {Qt::Key_Plus, Action::Faster},
        {Qt::Key_Equal, Action::Faster},  // the plus key without Shift
        {Qt::Key_Minus, Action::Slower},
        {Qt::Key_F, Action::FullScreen},
        {Qt::ControlModifier | Qt::Key_S, Action::SaveFrame},
        {Qt::ControlModifier | Qt::Key_P, Action::Print},
        {Qt::ControlModifier | Qt::Key_E, Action::Export},
        {Qt::Key_F1, Action::Help},
    };
    return bindings;
}

const std::vector<FrameKeys::HelpRow>& FrameKeys::HelpRows() {
    // Not derived from Bindings: Enter has a row but no binding, as it belongs to the time field,
    // and the equals key has a binding but no row.
    static const std::vector<HelpRow> rows = {
        {{Qt::Key_Space}, TextId::KeyPlayPause, "Воспроизведение / пауза"},
        {{Qt::Key_Left, Qt::Key_Right}, TextId::KeyFrameStep, "Кадр назад / вперёд на паузе"},
        {{Qt::ShiftModifier | Qt::Key_Left, Qt::ShiftModifier | Qt::Key_Right},
         TextId::KeyTenSeconds,
         "10 секунд назад / вперёд"},
        {{Qt::ControlModifier | Qt::Key_Left, Qt::ControlModifier | Qt::Key_Right},
         TextId::KeyRecordedSlot,
         "Предыдущая / следующая запись"},
        {{Qt::Key_Home, Qt::Key_End}, TextId::KeyDayEnds, "Первая / последняя запись дня"},
        {{Qt::Key_Plus, Qt::Key_Minus}, TextId::KeySpeed, "Быстрее / медленнее"},
        {{Qt::Key_F}, TextId::KeyFullScreen, "Выбранный кадр на весь экран"},
        {{Qt::ControlModifier | Qt::Key_S}, TextId::TipSaveFrame, "Сохранить кадр"},
        {{Qt::ControlModifier | Qt::Key_P}, TextId::TipPrint, "Печать кадра"},
        {{Qt::ControlModifier | Qt::Key_E}, TextId::TipExport, "Экспорт"},
        {{Qt::Key_Enter}, TextId::KeyGoToTime, "Время в поле времени, затем Enter: перейти к нему"},
        {{Qt::Key_F1}, TextId::KeyHelp, "Этот список клавиш"},
    };
    return rows;
}

QString FrameKeys::KeysText(const HelpRow& row, const TextTable& texts) {
    QStringList names;
    // The leap row, for instance, becomes "Shift+← / Shift+→".
    for (const QKeyCombination key : row.keys) names << KeyName(key, texts);
    return names.join(QStringLiteral(" / "));
}

FrameKeys::TypedTime FrameKeys::ParseTime(const QString& text) {
    // Three digits are let through for the hours so that "100:00" is answered as a time outside
    // the day, not as text that is no time. Spaces around the time are allowed.
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*(\d{1,3}):(\d{1,2})(?::(\d{1,2}))?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return {};
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    // In "9:05" the third group takes no part and is captured empty, which makes the time 9:05:00.
    const int seconds = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    // Tested before the hours, so "25:70" is no time at all, while "25:10" is a time outside the
    // day.
    if (minutes > 59 || seconds > 59) return {};
    if (hours > 23) return {TypedTime::Kind::OutsideDay, 0};
    // 01:02:03 is (1 * 60 + 2) * 60 + 3 = 3723 seconds, times the frame rate. The checks above
    // keep the result within the day: the latest time is 23:59:59.
    return {TypedTime::Kind::Frame, ((hours * 60 + minutes) * 60 + seconds) * archive::kFramesPerSecond};
}

FrameKeys::FrameKeys(CMainFrame& frame) : QObject(&frame), frame_(frame) {
    // Compares the seeker's target, not the frame the signal carries: a walk may end at the
    // nearest frame it could reach, and play has to go on from there too.
    connect(&frame_.Seeker(), &FrameSeek::Arrived, this, [this] {
        // The wish is taken out before anything else happens, so one arrival uses it up and a
        // later walk can't start play by it.
        const std::optional<Resume> resume = std::exchange(resume_, std::nullopt);
        // Another walk (a motion event's) since, or one cancelled by play or stop: not ours.
        if (resume && resume->target == frame_.Seeker().Target()) {
            if (IsForward(resume->direction)) {
                frame_.PlayForward();
            } else {
                frame_.PlayBackward();
            }
        }
    });
}

bool FrameKeys::Press(QWidget* target, const QKeyEvent& event) {
    // Has to come before the text field test, which would leave Escape to the field. With the
    // focus back on the video view the shortcuts work again.
    if (target == &frame_.Toolbar().TimeField() && event.key() == Qt::Key_Escape) {
        frame_.ShowPosition();
        frame_.VideoView().setFocus();
        return true;
    }
    // Left, Home or a typed digit must edit the text here; false tells the caller that the key was
    // not used.
    if (IsTextField(target)) return false;
    Qt::KeyboardModifiers modifiers = event.modifiers() & kChordModifiers;
    // The plus of most layouts is a shifted key.
    if (event.key() == Qt::Key_Plus) modifiers &= ~Qt::ShiftModifier;
    // The whole chord has to match: Ctrl+F is not F, and Alt+Left finds no binding.
    const QKeyCombination pressed(modifiers, static_cast<Qt::Key>(event.key()));
    for (const Binding& binding : Bindings()) {
        if (binding.key != pressed) continue;
        Run(binding.action);
        // The key counts as used even when its action did nothing, for example because the button
        // is disabled.
        return true;
    }
    return false;
}

void FrameKeys::Run(Action action) {
    switch (action) {
        case Action::PlayPause:
            return PlayPause();
        case Action::StepBack:
        case Action::StepForward:
            return StepFrame(action == Action::StepForward ? Direction::Forward : Direction::Backward);
        case Action::LeapBack:
            return Leap(Direction::Backward);
        case Action::LeapForward:
            return Leap(Direction::Forward);
        case Action::PreviousRecording:
            return NeighbourRecording(Direction::Backward);
        case Action::NextRecording:
            return NeighbourRecording(Direction::Forward);
        case Action::DayFirst:
            // A day without recordings gives an empty result, which MoveTo ignores.
            if (CanMove()) MoveTo(FirstRecordedFrom(frame_.Storage(), 0));
            return;
        case Action::DayLast:
            // Frames count from 0, so the last one is a frame short of the day's count. The goal
            // is the last recorded frame itself, not the start of the last recording.
            if (CanMove()) MoveTo(LastRecordedUpTo(frame_.Storage(), archive::kFramesPerDay - 1));
            return;
        case Action::Faster:
            return frame_.SpeedStep(1);
        case Action::Slower:
            return frame_.SpeedStep(-1);
        case Action::FullScreen:
            return OpenFullScreen();
        case Action::SaveFrame:
            return ClickPanel(CCommandForm::kSaveFrame);
        case Action::Print:
            return ClickPanel(CCommandForm::kPrint);
        case Action::Export:
            return ClickPanel(CCommandForm::kExport);
        case Action::Help:
            return ShowHelp();
    }
}

void FrameKeys::PlayPause() {
    CStorage& engine = frame_.Storage();
    if (!engine.IsStopped() && !frame_.PauseState()) {
        Press(cmd::kPause);
    } else {
        // Play goes on the way it last ran: after a pause in backward play the space bar plays
        // backward again.
        Press(frame_.LastDirection() == Direction::Backward ? cmd::kPlayBackward : cmd::kPlayForward);
    }
}

void FrameKeys::Press(int command) {
    const QAction* button = frame_.Toolbar().Button(command);
    // The enabled state is tested here because the command goes straight to the window, not
    // through the button. An unknown command has no button and does nothing.
    if (button && button->isEnabled()) frame_.OnCommand(command);
}

void FrameKeys::ClickPanel(int id) {
    // A disabled button's click does nothing.
    if (QPushButton* button = frame_.CommandForm().Button(id)) button->click();
}

void FrameKeys::OpenFullScreen() {
    // What a double click on the selected tile does.
    CStorage& engine = frame_.Storage();
    if (frame_.MarkingMode() || !frame_.DayLoaded() || engine.IsFullScreen()) return;
    const int cell = engine.HighlightedCell();
    // Without a highlighted cell the camera becomes -1 and the engine isn't asked about a negative
    // cell; the next line turns both cases away.
    const int camera = cell < 0 ? -1 : engine.CellCamera(cell);
    if (camera < 0 || !engine.IsCameraShown(camera)) return;
    frame_.VideoView().OpenFullScreen(camera);
}

// More than a test: it may put the layout prompt before the user. Callers check their own
// conditions first, so that a key which would do nothing anyway doesn't bring the prompt up.
bool FrameKeys::CanMove() {
    if (!frame_.DayLoaded() || frame_.ShownCount() == 0) return false;
    // As a click on the timeline: without a layout the user chooses one first.
    if (!frame_.LayoutChosen()) {
        frame_.LayoutPrompt();
        return false;
    }
    return true;
}

void FrameKeys::MoveTo(std::optional<std::int32_t> frame) {
    // Nothing recorded on that side: playback, a walk under way and its resume wish all stay as
    // they are.
    if (!frame) return;
    CStorage& engine = frame_.Storage();
    const bool playing = !engine.IsStopped() && !frame_.PauseState();
    // The walk pauses: a key pressed during play plays on from where it leads.
    const bool resume = playing || (frame_.Seeker().Running() && resume_);
    resume_.reset();
    // Holds the frame asked for, since the arrival handler compares it with the seeker's target.
    // It is replaced with each move, or the old target would no longer match.
    if (resume) resume_ = Resume{frame_.LastDirection(), *frame};
    frame_.SeekFrame(*frame);
}

void FrameKeys::StepFrame(Direction direction) {
    // Only while paused, as the wheel's steps. The walk lands on the neighbouring recorded frame
    // itself: the engine's own first step after a turn only turns.
    if (!frame_.PauseState() || !CanMove()) return;
    CStorage& engine = frame_.Storage();
    const std::int32_t from = FrameOfMoves(engine, frame_.Seeker());
    // Starting one frame beside the current one leaves it out of the search, which would otherwise
    // find it again.
    MoveTo(IsForward(direction) ? FirstRecordedFrom(engine, from + 1) : LastRecordedUpTo(engine, from - 1));
}

void FrameKeys::Leap(Direction direction) {
    if (!CanMove()) return;
    CStorage& engine = frame_.Storage();
    // A stopped player with no walk under way counts from the start of the day.
    const std::int32_t from =
        engine.IsStopped() && !frame_.Seeker().Running() ? 0 : FrameOfMoves(engine, frame_.Seeker());
    const std::int32_t leap = kLeapSeconds * archive::kFramesPerSecond;
    if (IsForward(direction)) {
        // Held to the day's last frame near midnight. The search runs on from there, so over a gap
        // the leap is longer than ten seconds.
        MoveTo(FirstRecordedFrom(engine, std::min(from + leap, archive::kFramesPerDay - 1)));
    } else {
        // Nothing recorded so far back: the day's first recording.
        const std::optional<std::int32_t> back = LastRecordedUpTo(engine, std::max(from - leap, 0));
        MoveTo(back ? back : FirstRecordedFrom(engine, 0));
    }
}

void FrameKeys::NeighbourRecording(Direction direction) {
    if (!CanMove()) return;
    CStorage& engine = frame_.Storage();
    int slot = archive::SlotOfFrame(FrameOfMoves(engine, frame_.Seeker()));
    // From a stopped player the next recording is the day's first, the previous its last.
    if (engine.IsStopped() && !frame_.Seeker().Running()) slot = IsForward(direction) ? -1 : CStorage::kSlots;
    const std::optional<int> next = NeighbourRecordedSlot(engine, slot, direction);
    // A slot need not be recorded from its first frame, so the search starts there and takes the
    // first frame that is. Going back also lands on the slot's beginning.
    if (next) MoveTo(FirstRecordedFrom(engine, archive::FirstFrameOfSlot(*next)));
}

void FrameKeys::GoToTime(const QString& text) {
    const TypedTime typed = ParseTime(text);
    switch (typed.kind) {
        case TypedTime::Kind::NotATime:
            return Refuse(TextId::TimeNotATime, "Введите время как ЧЧ:ММ:СС или ЧЧ:ММ", {});
        case TypedTime::Kind::OutsideDay:
            return Refuse(TextId::TimeOutsideDay, "В сутках нет времени %1", text);
        case TypedTime::Kind::Frame:
            break;
    }
    // With a recording that begins at 12:07 after a gap, typing 12:00 goes to 12:07. A day not
    // loaded or no camera shown is treated as nothing recorded.
    const std::optional<std::int32_t> frame = frame_.DayLoaded() && frame_.ShownCount() > 0
                                                  ? FirstRecordedFrom(frame_.Storage(), typed.frame)
                                                  : std::nullopt;
    if (!frame) {
        return Refuse(TextId::TimeNothingRecorded, "С %1 до конца дня показанные камеры ничего не записали",
                      CMainFrame::FormatPosition(typed.frame));
    }
    // The day and the cameras are known to be there by now; what can still stop the move is a
    // layout not chosen, and then the prompt is shown.
    if (!CanMove()) return;
    // Unlike the keys, a typed time stays paused at its frame even when playback was running, so a
    // wish left by an earlier key must go.
    resume_.reset();
    frame_.SeekFrame(*frame);
}

void FrameKeys::Refuse(TextId id, const char* fallback, const QString& text) {
    QString message = QString::fromStdString(frame_.Texts().Text(id, fallback));
    // The message without a %1 comes with an empty text and skips this. Trimming shows " 24:00 "
    // as "24:00".
    if (!text.isEmpty()) message = message.arg(text.trimmed());
    frame_.UserPrompts().Message(message.toStdString(), {}, Prompts::Buttons::Ok, Prompts::Icon::Warning);
}

// Has to run after the toolbar's ApplyTexts, every time: the play and pause tips are extended from
// what they hold, so a second call without fresh texts would add the key twice.
void FrameKeys::ApplyTips() {
    const TextTable& texts = frame_.Texts();
    const auto withKey = [](const QString& tip, const QString& keys) {
        // "Пауза" becomes "Пауза (Пробел)"; a button without a tip gets the key alone.
        return tip.isEmpty() ? keys : tip + QStringLiteral(" (") + keys + QLatin1Char(')');
    };
    const QString space = KeyName(Qt::Key_Space, texts);
    for (const int command : {cmd::kPlayForward, cmd::kPause, cmd::kPlayBackward}) {
        if (QAction* button = frame_.Toolbar().Button(command))
            button->setToolTip(withKey(button->toolTip(), space));
    }
    // The panel's tips are built anew from the text table, not from the buttons, so repeating the
    // call doesn't lengthen them.
    const struct {
        int id;
        TextId text;
        const char* fallback;
        QKeyCombination key;
    } panel[] = {
        {CCommandForm::kExport, TextId::TipExport, "Экспорт", Qt::ControlModifier | Qt::Key_E},
        {CCommandForm::kPrint, TextId::TipPrint, "Печать кадра", Qt::ControlModifier | Qt::Key_P},
        {CCommandForm::kSaveFrame, TextId::TipSaveFrame, "Сохранить кадр", Qt::ControlModifier | Qt::Key_S},
    };
    for (const auto& p : panel) {
        if (QPushButton* button = frame_.CommandForm().Button(p.id)) {
            button->setToolTip(
                withKey(QString::fromStdString(texts.Text(p.text, p.fallback)), KeyName(p.key, texts)));
        }
    }
    frame_.Toolbar().TimeField().setToolTip(QString::fromStdString(
        texts.Text(TextId::TipTimeField, "Введите время (ЧЧ:ММ:СС) и нажмите Enter, чтобы перейти к нему")));
    // Before its first showing there is no help window; ShowHelp gives it the texts when it makes
    // it.
    if (help_) help_->ApplyTexts(texts);
}

void FrameKeys::ShowHelp() {
    if (!help_) {
        help_ = new CKeysHelpDlg(&frame_);
        help_->ApplyTexts(frame_.Texts());
    }
    help_->show();
    // A window already open may lie behind another, and showing it again would not bring it
    // forward.
    help_->raise();
}

}  // namespace tovira::ui
