/*
 * Lays out the window by fixed coordinates and fills it from the sampler on a timer. The
 * constructor first creates the controls, then has ApplyTexts find them by object name and caption
 * them, and starts the timer last. Refresh takes no samples of its own: it shows the percentages
 * the sampler holds and asks it for disk and memory values. The sampler is held by reference, so
 * it must outlive the window.
 */
#include "SystemInfoDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <cmath>

#include "uibase/OnScreen.h"

namespace tovira::ui {
namespace {

QString Qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The object name given as `id` is also the key by which ApplyTexts finds the control, so the two
// must agree.
QLabel* Label(const QString& text, const QRect& at, QWidget* parent, const char* id,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(id));
    label->setGeometry(at);
    label->setAlignment(align);
    return label;
}

QProgressBar* Bar(Qt::Orientation orientation, const QRect& at, QWidget* parent, const char* id) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(id));
    bar->setOrientation(orientation);
    bar->setRange(0, 100);
    bar->setValue(0);
    // The figure stands in a label of its own beside or below the bar.
    bar->setTextVisible(false);
    bar->setGeometry(at);
    return bar;
}

QGroupBox* Group(const QString& text, const QRect& at, QWidget* parent, const char* id) {
    auto* group = new QGroupBox(text, parent);
    group->setObjectName(QLatin1String(id));
    group->setGeometry(at);
    return group;
}

QString Percent(int value) {
    return QString::number(value) + QLatin1Char('%');
}

}  // namespace

CSystemInfoDlg::CSystemInfoDlg(const CSystemInfo& sampler, const TextTable& texts, std::string diskPath,
                               QPoint position, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      sampler_(sampler),
      diskPath_(std::move(diskPath)) {
    setObjectName(QStringLiteral("id211"));
    // The window frees itself on closing, so it must be created with new, and a pointer kept
    // elsewhere dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // The groups are siblings of the controls they frame, not their parents: coordinates are the
    // window's own, and each group is created before its contents so that it lies beneath them.
    Group(QString(), {8, 6, kCpuGroupWidth, 200}, this, "id1125");
    playerBar_ = Bar(Qt::Vertical, {26, 30, 28, 140}, this, "id1115");
    playerText_ = Label(QStringLiteral("0%"), {16, 174, 48, 20}, this, "id1116", Qt::AlignCenter);
    systemBar_ = Bar(Qt::Vertical, {82, 30, 28, 140}, this, "id1014");
    systemText_ = Label(QStringLiteral("0%"), {72, 174, 48, 20}, this, "id1118", Qt::AlignCenter);

    Group(QString(), {136, 6, 236, 126}, this, "id1126");
    diskBar_ = Bar(Qt::Horizontal, {148, 30, 166, 18}, this, "id1114");
    diskText_ = Label(QStringLiteral("100%"), {318, 30, 48, 18}, this, "id1124");
    Label(QString(), {148, 56, 110, 20}, this, "id1128");
    diskSize_ = Label(QString(), {262, 56, 104, 20}, this, "id1120");
    Label(QString(), {148, 80, 110, 20}, this, "id1129");
    diskFree_ = Label(QString(), {262, 80, 104, 20}, this, "id1121");
    Label(QString(), {148, 104, 110, 20}, this, "id1130");
    diskUsed_ = Label(QString(), {262, 104, 104, 20}, this, "id1122");

    Group(QString(), {136, 138, 236, 68}, this, "id1127");
    Label(QString(), {148, 166, 110, 20}, this, "id1131");
    memory_ = Label(QString(), {262, 166, 104, 20}, this, "id1123");

    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("id2"));
    close->setGeometry(282, 214, 90, 26);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // The size must be set before ApplyTexts, because WidenProcessorGroup grows the window from
    // its current width.
    setFixedSize(380, 248);
    ApplyTexts(texts);
    move(position);

    timer_.setObjectName(QStringLiteral("timer187601"));
    timer_.setInterval(kTimerMs);
    connect(&timer_, &QTimer::timeout, this, &CSystemInfoDlg::Refresh);
    // The first tick comes after a full interval; until then the window shows the starting texts
    // given above, unless Refresh is called from outside.
    timer_.start();
}

void CSystemInfoDlg::ApplyTexts(const TextTable& texts) {
    setWindowTitle(Qs(texts.Text(TextId::SystemInfoCaption, "Системная информация")));
    // Object name, then the entry and the built-in text used when the table leaves that entry
    // empty.
    const std::pair<const char*, std::pair<TextId, const char*>> captions[] = {
        {"id1125", {TextId::SystemInfoProcessor, "Использование ЦПУ"}},
        {"id1126", {TextId::SystemInfoDisk, "Использование диска"}},
        {"id1127", {TextId::SystemInfoMemoryGroup, "Состояние памяти"}},
        {"id1128", {TextId::SystemInfoDiskSize, "Всего на диске:"}},
        {"id1129", {TextId::SystemInfoFree, "Свободно:"}},
        {"id1130", {TextId::SystemInfoUsed, "Занято:"}},
        {"id1131", {TextId::SystemInfoMemory, "Память:"}},
        {"id2", {TextId::SystemInfoClose, "Закрыть"}}};
    for (const auto& [id, text] : captions) {
        const QString caption = Qs(texts.Text(text.first, text.second));
        // Looked up as a plain widget because the captions go to three kinds of control; the casts
        // below pick the matching setter, and at most one of them succeeds.
        QWidget* control = findChild<QWidget*>(QLatin1String(id));
        if (auto* group = qobject_cast<QGroupBox*>(control)) group->setTitle(caption);
        if (auto* label = qobject_cast<QLabel*>(control)) label->setText(caption);
        if (auto* button = qobject_cast<QPushButton*>(control)) button->setText(caption);
    }
    // Runs after the loop, since it measures the new title.
    WidenProcessorGroup();
    diskUnit_ = Qs(texts.Text(TextId::SystemInfoDiskUnit, " МБ"));
    memoryUnit_ = Qs(texts.Text(TextId::SystemInfoMemoryUnit, " КБ"));
    // Figures already shown take the new units at once.
    if (refreshed_) Refresh();
}

void CSystemInfoDlg::WidenProcessorGroup() {
    // The processor group keeps its template width unless its caption needs more; what stands
    // right of it moves over, and the window grows by as much.
    auto* cpu = findChild<QGroupBox*>(QStringLiteral("id1125"));
    const int wanted = std::max(kCpuGroupWidth, cpu->fontMetrics().horizontalAdvance(cpu->title()) + 16);
    // Measured from the current width, so a later, shorter caption moves everything back. A title
    // of 134 pixels wants 150: from 120 that is a shift of 30, the disk group goes from x 136 to
    // 166 and the window from 380 to 410 wide.
    const int shift = wanted - cpu->width();
    if (shift == 0) return;
    // Taken before the group is resized. It is 127 at first, which leaves the processor bars and
    // their labels in place and moves the disk and memory controls and the close button.
    const int edge = cpu->geometry().right();
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->x() > edge) w->move(w->x() + shift, w->y());
    }
    cpu->resize(wanted, cpu->height());
    setFixedSize(width() + shift, height());
}

void CSystemInfoDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    KeepOnScreen(*this);
}

void CSystemInfoDlg::Refresh() {
    // From now on ApplyTexts redraws the figures, as their units are part of the label text.
    refreshed_ = true;
    const int player = static_cast<int>(std::lround(sampler_.ProcessPercent()));
    playerBar_->setValue(player);
    playerText_->setText(Percent(player));

    // Without a second sample of the system's times there is no system value to show.
    const int system =
        sampler_.HasSystemValues() ? static_cast<int>(std::lround(100.0 - sampler_.SystemIdlePercent())) : 0;
    // Everything that is not idle counts as use, kernel time included: 37.4 % idle shows as 63%.
    if (system >= 0 && system <= 100) {
        systemBar_->setValue(system);
        systemText_->setText(Percent(system));
    }

    const CSystemInfo::DiskValues disk = sampler_.Disk(diskPath_);
    // A failed query yields zeros, so the bar then stands at 0 and not at its last value.
    diskBar_->setValue(disk.freePercent);
    diskText_->setText(Percent(disk.freePercent));
    // Without a path the size, free and used figures stay blank; only the bar and its percentage
    // are set.
    if (!diskPath_.empty()) {
        diskSize_->setText(QString::number(disk.sizeMb) + diskUnit_);
        diskFree_->setText(QString::number(disk.freeMb) + diskUnit_);
        // Free space here is what the user may still write, so blocks kept back for the system
        // count as used.
        diskUsed_->setText(QString::number(disk.sizeMb - disk.freeMb) + diskUnit_);
    }

    const std::int64_t workingSet = sampler_.MemoryValue(2);
    // A failed read gives -1 and leaves the last figure standing. The counter is in bytes:
    // 52,428,800 shows as 51200.
    if (workingSet >= 0) memory_->setText(QString::number(workingSet / 1024) + memoryUnit_);
}

}  // namespace tovira::ui
