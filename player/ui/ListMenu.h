#pragma once
// A pop-up list of texts with command ids, opened at a point: the video grid's camera list and
// the main frame's language list. The list follows the mouse; a click on an entry ends it with
// that entry's id, Escape or a click outside with kCancel.

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

class QListWidget;

namespace tovira::ui {

class CListMenu : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kCancel = -1;
    static constexpr int kMaxText = 127;  // characters of an entry's text; the rest is dropped
    static constexpr int kItemHeight = 13;

    struct Entry {
        QString text;
        int id = 0;
    };

    explicit CListMenu(QWidget* parent = nullptr);

    void AddEntry(const QString& text, int id);
    void RemoveAll();
    const std::vector<Entry>& Entries() const { return entries_; }

    // Opens the list at `point` in `caller`'s coordinates (screen coordinates without a caller)
    // and waits for the choice: the chosen entry's id, or kCancel.
    int ShowAt(QWidget* caller, QPoint point);

    // Where the list opens: at `screenPoint`, (longest + 1) x 100 / 13 pixels wide and
    // 13 x entries + one item high, moved left and up by what would leave `screen`.
    static QRect Placement(QPoint screenPoint, const QRect& screen, int entries, int longestText);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Choose(int row);

    QListWidget* list_;
    std::vector<Entry> entries_;
    int result_ = kCancel;  // the id chosen in the open list
};

}  // namespace tovira::ui
