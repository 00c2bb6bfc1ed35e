/*
 * Shows entries as a modal pop-up and returns the id of the one picked. AddEntry gathers them and
 * they stay until RemoveAll; ShowAt builds the rows anew from them, so row n is entry n. Mouse
 * release and keyboard activation both end in Choose, which stores the id before accept ends the
 * waiting exec. Closing in another way gives kCancel.
 */
#include "ui/ListMenu.h"

#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>

namespace tovira::ui {

CListMenu::CListMenu(QWidget* parent) : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName("id108");
    list_ = new QListWidget(this);
    list_->setObjectName("id1055");
    list_->setFrameShape(QFrame::Box);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    // Rows of 13 pixels, as the list's height is reckoned; a font of 11 pixels fits them.
    QFont font = list_->font();
    font.setPixelSize(11);
    list_->setFont(font);
    // Without tracking, Qt sends moves only while a button is held, and the highlight could not
    // follow the mouse.
    list_->setMouseTracking(true);
    list_->viewport()->setMouseTracking(true);
    list_->viewport()->installEventFilter(this);
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Choose(list_->row(item)); });
}

void CListMenu::AddEntry(const QString& text, int id) {
    entries_.push_back({text.left(kMaxText), id});
}

void CListMenu::RemoveAll() {
    entries_.clear();
}

// Three entries with a longest text of 12 give a height of 13 x 3 + 13 = 52 and a width of 13 x
// 100 / 13 = 100. Opened at x = 1900 on a screen 1920 wide, the list would overhang by 80, so it
// moves to x = 1820.
QRect CListMenu::Placement(QPoint screenPoint, const QRect& screen, int entries, int longestText) {
    const int height = kItemHeight * entries + kItemHeight;
    const int width = (longestText + 1) * 100 / 13;
    QPoint at = screenPoint;
    const int right = screen.x() + screen.width(), bottom = screen.y() + screen.height();
    if (at.x() + width > right) at.rx() -= at.x() + width - right;
    if (at.y() + height > bottom) at.ry() -= at.y() + height - bottom;
    // A list larger than the screen keeps its top left corner on it.
    at.setX(std::max(at.x(), screen.x()));
    at.setY(std::max(at.y(), screen.y()));
    return {at, QSize(width, height)};
}

int CListMenu::ShowAt(QWidget* caller, QPoint point) {
    const QPoint screenPoint = caller ? caller->mapToGlobal(point) : point;
    list_->clear();
    int longest = 0;
    for (const Entry& entry : entries_) {
        auto* item = new QListWidgetItem(entry.text, list_);
        // The row height must be the one Placement counts with, or the rows would not fill the
        // height reckoned for them.
        item->setSizeHint(QSize(0, kItemHeight));
        longest = std::max(longest, static_cast<int>(entry.text.size()));
    }
    QScreen* screen = QGuiApplication::screenAt(screenPoint);
    // screenAt gives null for a point on no screen; the caller's screen is used then.
    if (!screen) screen = caller ? caller->screen() : QGuiApplication::primaryScreen();
    const QRect place = Placement(screenPoint, screen ? screen->geometry() : QRect(screenPoint, QSize(1, 1)),
                                  static_cast<int>(entries_.size()), longest);
    setGeometry(place);
    list_->setGeometry(0, 0, place.width() - 2, place.height() - 2);
    // No row is current at first, so Enter before any movement chooses nothing.
    list_->setCurrentRow(-1);
    // result_ still holds the choice of the last opening and must be cleared.
    result_ = kCancel;
    return exec() == Accepted ? result_ : kCancel;
}

void CListMenu::Choose(int row) {
    // The row, not the text, tells the entry: two cameras may carry the same name.
    if (row < 0 || row >= static_cast<int>(entries_.size())) return;
    result_ = entries_[static_cast<std::size_t>(row)].id;
    accept();
}

bool CListMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            // Between items itemAt gives null, and the last highlight stays.
            if (QListWidgetItem* item = list_->itemAt(move->position().toPoint()))
                list_->setCurrentItem(item);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* release = static_cast<QMouseEvent*>(event);
            if (release->button() == Qt::LeftButton) {
                if (QListWidgetItem* item = list_->itemAt(release->position().toPoint())) {
                    Choose(list_->row(item));
                    // The release is consumed, so the list does not handle it too and activate the
                    // same item again.
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tovira::ui
