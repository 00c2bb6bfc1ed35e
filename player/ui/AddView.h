#pragma once
// CAddView, the editor of a new view layout: a grid of 13 x 17 nodes on which the user drags
// tiles from node to node with the mouse, at most 20 of them, then saves or cancels.

#include <QDialog>
#include <array>

#include "settings/ViewLayouts.h"

class QPushButton;

namespace tovira {
class Prompts;
}

namespace tovira::ui {

class TextTable;

class CAddView : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kRows = 13, kColumns = 17;
    static constexpr int kNodeRadius = 5;
    static constexpr int kButtonStrip = 90;  // the right edge holds the buttons, not the drawing

    struct Node {
        QPoint centre;
        QRect hitBox;  // 10 x 10 around the centre
    };

    CAddView(const TextTable& texts, Prompts& prompts, QWidget* parent = nullptr);

    // Modal: QDialog::Accepted with the tiles drawn ("Save"), or Rejected.
    int Show();
    // The caption and the buttons in the language in use.
    void ApplyTexts();
    // The 30 entries: the tiles drawn in order, the rest free.
    const ViewLayouts::Layout& Tiles() const { return tiles_; }
    int TileCount() const { return count_; }

    // Texts, no tiles, the node grid from the window's size: the set-up of every showing.
    void Reset();

    double DrawingWidth() const { return w_; }
    double DrawingHeight() const { return h_; }
    const Node& NodeAt(int row, int column) const {
        return nodes_[static_cast<std::size_t>(row * kColumns + column)];
    }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void PlaceButtons();
    void BuildNodes();
    const Node* NodeUnder(QPoint point) const;
    void StoreTile(QPoint end);

    const TextTable& texts_;
    Prompts& prompts_;
    QPushButton* save_;
    QPushButton* cancel_;

    double w_ = 0, h_ = 0;
    std::array<Node, kRows * kColumns> nodes_{};
    ViewLayouts::Layout tiles_;
    int count_ = 0;
    bool dragging_ = false;
    QPoint start_, end_, last_;
};

}  // namespace tovira::ui
