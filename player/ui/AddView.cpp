/*
 * Runs the dialog in which the user draws the tiles of a view layout between grid nodes. A press
 * on a node fixes start_, moves stretch a band from it, and a release on a node passes the end
 * point to StoreTile, which turns pixels into layout units. BuildNodes sets w_ and h_, from which
 * painting and StoreTile derive their steps, so it has to run before them and again on a resize.
 * The first count_ entries of tiles_ are the drawn ones.
 */
#include "AddView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "Prompts.h"
#include "TextTable.h"
#include "uibase/TextFit.h"

namespace tovira::ui {

namespace {

// Template 143 is 422 x 202 dialog units.
constexpr int kWidth = 633, kHeight = 328;
constexpr int kButtonWidth = 75, kButtonHeight = 23;

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CAddView::CAddView(const TextTable& texts, Prompts& prompts, QWidget* parent)
    : QDialog(parent), texts_(texts), prompts_(prompts), tiles_(ViewLayouts::FreeLayout()) {
    setObjectName(QStringLiteral("id143"));
    setWindowTitle(QStringLiteral("Добавление вида"));
    save_ = new QPushButton(QStringLiteral("Сохранить"), this);
    save_->setObjectName(QStringLiteral("id1"));
    save_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setObjectName(QStringLiteral("id2"));
    // Without autoDefault, Cancel does not take over the default role when it gets the focus, so
    // Save keeps it.
    cancel_->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    setMouseTracking(true);
    setFixedSize(kWidth, kHeight);
    Reset();
}

void CAddView::Reset() {
    ApplyTexts();
    tiles_ = ViewLayouts::FreeLayout();
    count_ = 0;
    dragging_ = false;
    BuildNodes();
    update();
}

void CAddView::ApplyTexts() {
    setWindowTitle(Utf8(texts_.Text(TextId::AddViewCaption, "Добавление вида")));
    cancel_->setText(Utf8(texts_.Text(TextId::AddViewCancel, "Отмена")));
    save_->setText(Utf8(texts_.Text(TextId::AddViewSave, "Сохранить")));
    PlaceButtons();
}

void CAddView::PlaceButtons() {
    // Centred in the strip, as wide as the longer caption needs.
    const int buttonWidth =
        std::max(ButtonWidthFor(*save_, kButtonWidth), ButtonWidthFor(*cancel_, kButtonWidth));
    // With 75-pixel buttons in the 633-pixel window, x is 543 + 7 = 550.
    const int x = width() - kButtonStrip + (kButtonStrip - buttonWidth) / 2;
    save_->setGeometry(x, 10, buttonWidth, kButtonHeight);
    cancel_->setGeometry(x, 10 + kButtonHeight + 8, buttonWidth, kButtonHeight);
}

// The reset comes before exec, not after it, so the drawn tiles stay readable through Tiles()
// until the next showing.
int CAddView::Show() {
    Reset();
    return exec();
}

void CAddView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceButtons();
    BuildNodes();
}

// The drawing keeps the 5:4 shape of the video grid inside the window.
void CAddView::BuildNodes() {
    const QRect client = rect();
    if (client.height() < client.width()) {
        h_ = client.height();
        w_ = 1.25 * h_;
    } else {
        w_ = client.width();
        h_ = w_ / 1.25;
    }
    // In the 633 x 328 window h_ is 328 and w_ is 410, so both steps truncate to 25 and the last
    // node sits at (405, 305).
    const int stepX = static_cast<int>(w_ / 16), stepY = static_cast<int>(h_ / 13);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const QPoint centre(5 + c * stepX, 5 + r * stepY);
            nodes_[static_cast<std::size_t>(r * kColumns + c)] = {
                centre, QRect(centre - QPoint(5, 5), QSize(10, 10))};
        }
    }
}

// Null between the nodes: a hit box runs from 5 pixels before the centre to 4 after it, so a press
// or release in a gap touches no node.
const CAddView::Node* CAddView::NodeUnder(QPoint point) const {
    for (const Node& node : nodes_) {
        if (node.hitBox.contains(point)) return &node;
    }
    return nullptr;
}

void CAddView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, std::max(0, width() - kButtonStrip), height()), Qt::white);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    for (const Node& node : nodes_) painter.drawEllipse(node.centre, kNodeRadius, kNodeRadius);
    // The same truncated steps as in BuildNodes; exact fractions would draw the tile corners
    // beside the nodes.
    const int stepX = static_cast<int>(w_ / 16), stepY = static_cast<int>(h_ / 13);
    for (int i = 0; i < count_; ++i) {
        const CellRect& t = tiles_[static_cast<std::size_t>(i)];
        painter.drawRect(QRect(5 + stepX * t.left, 5 + stepY * t.top, stepX * (t.right - t.left),
                               stepY * (t.bottom - t.top)));
    }
    if (dragging_) {
        painter.setPen(QColor(0, 255, 0));
        painter.drawPolygon(
            QPolygon({start_, QPoint(last_.x(), start_.y()), last_, QPoint(start_.x(), last_.y())}));
    }
}

void CAddView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (const Node* node = NodeUnder(event->position().toPoint())) {
        dragging_ = true;
        start_ = node->centre;
        last_ = start_;
    }
}

void CAddView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    last_ = event->position().toPoint();
    update();  // the band follows the mouse from the start node
}

void CAddView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    // The drag ends whatever follows: with the layout full, or the button let go off the nodes,
    // nothing is stored and the repaint removes the band.
    dragging_ = false;
    if (count_ >= ViewLayouts::kTiles) {
        prompts_.Message(texts_.Entry(TextId::ViewTooManyCameras));
    } else if (const Node* node = NodeUnder(event->position().toPoint())) {
        StoreTile(node->centre);
    }
    update();
}

// Units divide the node positions by a seventeenth of the drawing width (the nodes are a
// sixteenth apart), so the last column reaches unit 17, the right edge of the layout space.
void CAddView::StoreTile(QPoint end) {
    end_ = end;
    // The floor of 1 keeps the divisions below from dividing by zero in a tiny drawing.
    const int unitX = std::max(1, static_cast<int>(w_ / 17)), unitY = std::max(1, static_cast<int>(h_ / 13));
    CellRect& t = tiles_[static_cast<std::size_t>(count_)];
    // A drag may run in any direction, so the corners are sorted. With units 24 and 25, dragging
    // from (105, 80) to (30, 30) stores left 1, right 4, top 1, bottom 3.
    t.left = std::min(start_.x(), end_.x()) / unitX;
    t.right = std::max(start_.x(), end_.x()) / unitX;
    t.top = std::min(start_.y(), end_.y()) / unitY;
    t.bottom = std::max(start_.y(), end_.y()) / unitY;
    ++count_;
}

}  // namespace tovira::ui
