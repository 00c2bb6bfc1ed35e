/*
 * Lists the cameras that have data as check boxes and keeps the engine, the timeline and the
 * grid's camera menu in step with them. Populate stacks and shows the boxes; clicks and the two
 * buttons all end in ToggleCamera, which changes the engine's shown flag, the host's count of
 * shown cameras, the scroll height and the menu together. The index n is the camera number as well
 * as the box number. Repainting the timeline is left to the callers of ToggleCamera, so a bulk
 * change repaints once.
 */
#include "CamerasForm.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "ListMenu.h"
#include "PaneLayout.h"
#include "TextTable.h"
#include "engine/Storage.h"
#include "uibase/TextFit.h"

namespace tovira::ui {

namespace {

// Template 104 in pixels (dialog units of MS Sans Serif 8: 1.5 x 1.625 pixels).
constexpr int kBoxWidth = 130, kTemplateBoxHeight = 40;
// Starting positions only: the boxes are hidden at first, and Populate restacks those it shows.
constexpr int kTemplateBoxY[CCamerasForm::kBoxes] = {41,  81,  122, 163, 203, 244, 284, 325, 366, 406,
                                                     447, 488, 528, 569, 609, 650, 691, 735, 782, 835};

}  // namespace

CCamerasForm::CCamerasForm(CamerasFormHost& host, QWidget* parent)
    : QScrollArea(parent), host_(host), content_(new QWidget) {
    setObjectName(QStringLiteral("id104"));
    // SetScrollTotal sizes the content itself, so the scroll area must not stretch it.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    content_->setObjectName(QStringLiteral("camerasContent"));
    selectAll_ = new QPushButton(QStringLiteral("Выбрать все"), content_);
    selectAll_->setObjectName(QStringLiteral("id1000"));
    selectAll_->setGeometry(10, 8, 70, 23);
    clearAll_ = new QPushButton(QStringLiteral("Сбросить"), content_);
    clearAll_->setObjectName(QStringLiteral("id1001"));
    clearAll_->setGeometry(82, 8, 57, 23);
    connect(selectAll_, &QPushButton::clicked, this, &CCamerasForm::SelectAll);
    connect(clearAll_, &QPushButton::clicked, this, &CCamerasForm::ClearAll);
    for (int n = 0; n < kBoxes; ++n) {
        auto* box = new QCheckBox(QStringLiteral("Check1"), content_);
        box->setObjectName(QStringLiteral("id%1").arg(kFirstBoxId + n));
        box->setGeometry(10, kTemplateBoxY[n], kBoxWidth, kTemplateBoxHeight);
        box->hide();
        // clicked, unlike toggled, is not emitted by setChecked, so ToggleCamera and Reset can set
        // a box without coming back here.
        connect(box, &QCheckBox::clicked, this, [this, n] { BoxClicked(n); });
        boxes_[static_cast<std::size_t>(n)] = box;
    }
    ShowButtons(false);
    // The scroll area takes ownership of content_, which was created without a parent.
    setWidget(content_);
    verticalScrollBar()->setPageStep(kPage);
    verticalScrollBar()->setSingleStep(kLine);
    SetScrollTotal(0);
}

void CCamerasForm::ApplyTexts(const TextTable& texts) {
    selectAll_->setText(QString::fromStdString(texts.Text(TextId::SelectAllCameras, "Выбрать все")));
    clearAll_->setText(QString::fromStdString(texts.Text(TextId::ClearAllCameras, "Сбросить")));
    noCameraText_ = QString::fromStdString(texts.Text(TextId::NoCamera, "No Camera"));
    // Both calls need the new texts in place: the buttons are measured by their captions, and the
    // menu starts with noCameraText_.
    PlaceButtons();
    RebuildCameraMenu();
}

void CCamerasForm::PlaceButtons() {
    // Each button at least as wide as the template has it and as its caption needs.
    const int first = ButtonWidthFor(*selectAll_, 70), second = ButtonWidthFor(*clearAll_, 57);
    selectAll_->setGeometry(10, 8, first, 23);
    // Side by side where the column holds both, else the second below the first and the boxes
    // below both.
    const bool row = 10 + first + 2 + second <= PaneLayout::kColumnExpanded - 4;
    clearAll_->setGeometry(row ? 10 + first + 2 : 10, row ? 8 : 8 + 23 + 2, second, 23);
    const int top = row ? kBoxTop : kBoxTop + 23 + 2;
    // The boxes depend on the buttons only through this top edge, so an unchanged edge leaves them
    // and the scroll height as they are.
    if (top == boxTop_) return;
    boxTop_ = top;
    int k = 0;
    for (QCheckBox* box : boxes_) {
        // isHidden tells whether the box itself was hidden, so this also works while the whole
        // form is not on screen. Boxes are counted in index order, as in Populate, and keep their
        // rows.
        if (!box->isHidden()) box->move(kBoxX, boxTop_ + kBoxStep * k++);
    }
    SetScrollTotal(kBoxStep * k + 50 + boxTop_ - kBoxTop);
}

QString CCamerasForm::WrappedName(const QCheckBox& box, const QString& name) const {
    // A long name takes the box's two lines, broken between words where it can be; what does not
    // fit the second line ends in an ellipsis.
    QStyleOptionButton option;
    option.initFrom(&box);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, &box) +
                          style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, &box);
    const int room = kBoxWidth - indicator - 2;
    const QFontMetrics metrics = box.fontMetrics();
    if (metrics.horizontalAdvance(name) <= room) return name;
    int cut = 1;
    while (cut < name.size() && metrics.horizontalAdvance(name.left(cut + 1)) <= room) ++cut;
    // The search includes the character at cut, so a word that just fits stays whole. With "Main
    // gate" and cut 6 the blank at 4 gives "Main" and "gate". No blank, or only a leading one,
    // breaks inside the word.
    const int blank = name.lastIndexOf(QLatin1Char(' '), cut);
    if (blank > 0) cut = blank;
    const QString rest = name.mid(cut).trimmed();
    return name.left(cut).trimmed() + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, room);
}

// Null for a number without a box, as the engine's camera numbers may go beyond the boxes.
QCheckBox* CCamerasForm::Box(int n) const {
    return n >= 0 && n < kBoxes ? boxes_[static_cast<std::size_t>(n)] : nullptr;
}

bool CCamerasForm::BoxShown(int n) const {
    const QCheckBox* box = Box(n);
    return box && !box->isHidden();
}

// Touches only the boxes; the engine's shown flags and the host's count stay as they are.
void CCamerasForm::Reset() {
    for (QCheckBox* box : boxes_) {
        box->setChecked(false);
        box->hide();
    }
    update();
}

int CCamerasForm::Populate() {
    CStorage& engine = host_.Engine();
    int k = 0;
    for (int n = 0; n < engine.CameraCapacity(); ++n) {
        QCheckBox* box = Box(n);
        if (!box) continue;
        if (engine.HasData(n)) {
            // Rows follow k, not n, so cameras without data leave no gap: with data in 0, 2 and 5,
            // camera 2 gets the second row.
            box->setGeometry(kBoxX, boxTop_ + kBoxStep * k, box->width(), kBoxStep);
            box->setText(WrappedName(*box, QString::fromStdString(engine.CameraName(n))));
            box->show();
            ++k;
        } else {
            box->hide();
        }
    }
    ShowButtons(k >= 1);
    SetScrollTotal(kBoxStep * k + 50 + boxTop_ - kBoxTop);
    update();
    return k;
}

void CCamerasForm::ToggleCamera(int n, bool on, const std::optional<PresenceRow>& presence) {
    CStorage& engine = host_.Engine();
    if (n < 0 || n >= CStorage::kCameras) return;
    // The dispatcher reads the presence rows and the shown flags while it plays.
    if (!engine.IsStopped()) host_.StopPlayback();
    // Read before the flag changes, since the count below depends on the difference.
    const bool wasShown = engine.IsCameraShown(n);
    if (QCheckBox* box = Box(n)) box->setChecked(on);
    if (on) {
        if (presence) {
            // A presence row the caller already has is used as it is; otherwise the engine builds
            // one. Either way the row is there before the camera is marked as shown.
            engine.SetSlotPresence(n, *presence);
        } else {
            engine.BuildSlotPresence(n);
        }
        engine.SetCameraShown(n, true);
        engine.ScanCache(n);
    } else {
        engine.SetCameraShown(n, false);
    }
    // Turning on a camera already on (or off one already off) must not count it twice.
    if (wasShown != on) host_.SetShownCameraCount(host_.ShownCameraCount() + (on ? 1 : -1));
    // Three shown cameras give 25 * 3 + 20 = 95, so this has to follow the count update.
    host_.SetTimelineScrollHeight(25 * host_.ShownCameraCount() + 20);
    RebuildCameraMenu();
}

void CCamerasForm::BoxClicked(int n) {
    const QCheckBox* box = Box(n);
    if (!box) return;
    // The box has already flipped when clicked arrives, so isChecked is the state the user wants.
    ToggleCamera(n, box->isChecked());
    host_.RepaintTimeline();
}

void CCamerasForm::SelectAll() {
    const int channels = host_.Engine().CameraCapacity();
    for (int n = 0; n < channels; ++n) {
        // Boxes already checked are skipped, which spares those cameras another presence build and
        // cache scan.
        if (BoxShown(n) && !Box(n)->isChecked()) ToggleCamera(n, true);
    }
    host_.RepaintTimeline();
}

void CCamerasForm::ClearAll() {
    for (int n = 0; n < kBoxes; ++n) {
        if (BoxShown(n) && Box(n)->isChecked()) ToggleCamera(n, false);
    }
    host_.RepaintTimeline();
}

void CCamerasForm::Enable(bool on) {
    for (QCheckBox* box : boxes_) box->setEnabled(on);
    selectAll_->setEnabled(on);
    clearAll_->setEnabled(on);
    update();
}

void CCamerasForm::SetScrollTotal(int total) {
    scrollTotal_ = total;
    // Never narrower than a box with its left margin, and otherwise as wide as the viewport.
    content_->resize(std::max(viewport()->width(), kBoxX + kBoxWidth), total);
}

void CCamerasForm::ShowButtons(bool on) {
    buttonsShown_ = on;
    selectAll_->setVisible(on);
    clearAll_->setVisible(on);
}

void CCamerasForm::RebuildCameraMenu() {
    CListMenu& menu = host_.GridCameraMenu();
    CStorage& engine = host_.Engine();
    menu.RemoveAll();
    menu.AddEntry(noCameraText_, kNoCameraId);
    for (int i = 0; i < engine.CameraCapacity(); ++i) {
        if (engine.IsCameraShown(i)) {
            // The id carries the camera number, not the position in the menu, so cameras that are
            // not shown leave gaps in the ids.
            menu.AddEntry(QString::fromStdString(engine.CameraName(i)).left(kMaxMenuText), kCameraIdBase + i);
        }
    }
}

}  // namespace tovira::ui
