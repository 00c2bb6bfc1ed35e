/*
 * Builds the playback toolbar and reports its buttons as command numbers through one signal,
 * leaving the work to whoever listens. Each button is stored with its tip under the same command,
 * so the texts can be replaced later and callers can look a button up to read or change its state.
 * Until a text table is applied, the built-in texts stand. The date label draws itself in a
 * smaller font when its text is too wide for its place.
 */
#include "FrameToolbar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QVBoxLayout>

#include "CommandIds.h"

// The bitmaps of a static library are registered by hand (outside any namespace).
static void InitUiResources() {
    // The linker may leave out a static library's resource data when nothing refers to it, and the
    // icon paths used below would then find no bitmaps.
    Q_INIT_RESOURCE(ui);
}

namespace tovira::ui {
namespace {

QString IdName(int id) {
    return QStringLiteral("id%1").arg(id);
}

}  // namespace

// Kept apart from the buttons' tips because the slider is no command button; the constructor and
// ApplyTexts both read it.
const FrameToolbar::Tip FrameToolbar::kSliderTip{
    TextId::TipSpeedSlider,
    "Скорость воспроизведения. Рядом: скорость за последние секунды к скорости записи, минус назад"};

QFont FittingLabel::FittedFont() const {
    QFont fitted = font();
    const int room = contentsRect().width();
    // QFontInfo gives the size really used, also for a font set in points, where the font's own
    // pixel size is -1.
    int pixels = QFontInfo(fitted).pixelSize();
    // Goes down a pixel at a time: a text that first fits at 16 takes four rounds from 20. At the
    // smallest size the loop ends even if the text is still too wide.
    while (pixels > kSmallestPixels && QFontMetrics(fitted).horizontalAdvance(text()) > room) {
        fitted.setPixelSize(--pixels);
    }
    return fitted;
}

void FittingLabel::paintEvent(QPaintEvent* event) {
    if (QFontMetrics(font()).horizontalAdvance(text()) <= contentsRect().width()) {
        QLabel::paintEvent(event);
        return;
    }
    // The fitted font goes to the painter only. Setting it on the label would ask for another
    // repaint from within this one and would keep the small size for shorter texts.
    QPainter painter(this);
    // The label's own painting is skipped on this path, so the frame has to be drawn here.
    drawFrame(&painter);
    painter.setFont(FittedFont());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

FrameToolbar::FrameToolbar(QWidget* parent) : QToolBar(parent) {
    InitUiResources();
    setObjectName(QStringLiteral("id128"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setFixedHeight(kHeight);
    setContentsMargins(0, 0, 0, 0);

    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(IdName(cmd::kSpeedSlider));
    // Symmetrical around 0, the middle position it starts in.
    slider_->setRange(-10, 10);
    slider_->setPageStep(2);
    slider_->setSingleStep(1);
    slider_->setValue(0);
    slider_->setTickInterval(2);
    slider_->setTickPosition(QSlider::TicksBelow);
    // The wheel is the frame's: it steps the slider or the frames itself.
    slider_->setFocusPolicy(Qt::NoFocus);
    slider_->setToolTip(QString::fromUtf8(kSliderTip.fallback));

    speed_ = new QLabel;
    speed_->setObjectName(QStringLiteral("speedFactor"));
    speed_->setAlignment(Qt::AlignCenter);

    date_ = new FittingLabel;
    date_->setObjectName(IdName(cmd::kDateField));
    date_->setAlignment(Qt::AlignCenter);
    date_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without this the grey set below as the window colour would not be painted.
    date_->setAutoFillBackground(true);
    QPalette grey = date_->palette();
    grey.setColor(QPalette::Window, QColor(240, 240, 240));
    date_->setPalette(grey);
    QFont dateFont(QStringLiteral("Arial Cyr"));
    dateFont.setPixelSize(20);
    date_->setFont(dateFont);

    // The field itself accepts any text up to its length limit; FrameKeys::ParseTime decides
    // whether it is a time.
    time_ = new QLineEdit(QStringLiteral("00:00:00"));
    time_->setObjectName(IdName(cmd::kTimeField));
    time_->setAlignment(Qt::AlignCenter);
    time_->setMaxLength(16);
    // Only a click puts the keys into the field (Escape gives them back): the window keeps them at
    // start and on Tab.
    time_->setFocusPolicy(Qt::ClickFocus);

    // The order of these calls is the order on the bar. The last argument makes a button
    // checkable, for those that show a state and not just start something.
    AddButton(cmd::kPlayForward, "play_forward", {TextId::TipPlayForward, "Воспроизведение вперёд"}, true);
    AddButton(cmd::kPause, "pause", {TextId::TipPause, "Пауза"}, true);
    AddButton(cmd::kPlayBackward, "play_backward", {TextId::TipPlayBackward, "Воспроизведение назад"}, true);
    AddControl(slider_, kSliderWidth, 4);
    AddControl(speed_, kSpeedWidth, 3);
    AddButton(cmd::kRealTime, "real_time",
              {TextId::TipRealTime,
               "Реальное время: позиция идёт по часам, промежутки без записи проходятся в "
               "том же темпе"},
              true);
    AddControl(date_, kDateWidth, 2);
    AddButton(cmd::kChooseDate, "choose_date", {TextId::TipChooseDate, "Выбор дня"}, false);
    AddControl(time_, kTimeWidth, 3);
    addSeparator();
    AddButton(cmd::kChooseLayout, "choose_layout", {TextId::TipChooseLayout, "Выбор вида"}, false);
    AddButton(cmd::kFit54, "fit_54", {TextId::TipFit54, "Кадры в пропорции 5:4"}, true);
    addSeparator();
    AddButton(cmd::kRefreshPresence, "refresh",
              {TextId::TipRefreshPresence, "Обновить записи показанных камер"}, false);
    addSeparator();
    AddButton(cmd::kRecorderWindow, "recorder_window",
              {TextId::TipRecorderWindow, "Перейти к окну регистратора"}, false);
    addSeparator();
    AddButton(cmd::kConnect, "connect", {TextId::TipConnect, "Подключение к серверу или к локальному архиву"},
              false);
    addSeparator();
    AddButton(cmd::kEngineOption, "engine_option",
              {TextId::TipMarkRectangle, "Выделить прямоугольник на кадре"}, true);
}

void FrameToolbar::ApplyTexts(const TextTable& texts) {
    // Puts back the plain tips, without the key names FrameKeys::ApplyTips adds, so that call has
    // to follow this one.
    slider_->setToolTip(QString::fromStdString(texts.Text(kSliderTip.entry, kSliderTip.fallback)));
    for (const auto& [command, tip] : tips_) {
        // Every command in tips_ is in buttons_ too, as AddButton fills both; otherwise the
        // brackets would insert a null button here.
        buttons_[command]->setToolTip(QString::fromStdString(texts.Text(tip.entry, tip.fallback)));
    }
}

QAction* FrameToolbar::Button(int command) const {
    const auto it = buttons_.find(command);
    // Null for a command without a button, so callers have to test the result.
    return it == buttons_.end() ? nullptr : it->second;
}

void FrameToolbar::AddButton(int command, const char* bitmap, Tip tip, bool checkable) {
    QAction* action =
        addAction(QIcon(QStringLiteral(":/ui/bitmaps/%1.xpm").arg(QLatin1String(bitmap))), QString());
    action->setObjectName(IdName(command));
    action->setToolTip(QString::fromUtf8(tip.fallback));
    tips_[command] = tip;
    action->setCheckable(checkable);
    // The triggered signal comes from a click or a trigger, not from setChecked, so the checked
    // state can be brought up to date without sending the command again.
    connect(action, &QAction::triggered, this, [this, command] { emit Command(command); });
    buttons_[command] = action;
}

void FrameToolbar::AddControl(QWidget* control, int width, int margin) {
    // The holder's fixed size keeps the bar's layout from stretching or squeezing the control. The
    // margin applies above and below: with 2 the date gets the bar's height less 4 pixels.
    auto* slot = new QWidget;
    slot->setFixedSize(width, kHeight);
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, margin, 0, margin);
    column->setSpacing(0);
    column->addWidget(control);
    addWidget(slot);
}

}  // namespace tovira::ui
