/*
 * Lets the user pick, add and delete tile layouts, and works out which camera goes into which
 * tile. Show resets the dialog from the file, runs it modally and, on acceptance, copies the
 * selected layout's tiles into members before the layouts are dropped. The list's rows and the
 * entries of layouts_ share their index, so a change of layouts_ must be followed by FillList.
 * Adding and removing both end in StoreAndRefill, which saves and rebuilds the list. PlaceCameras
 * stands apart and works only on its arguments.
 */
#include "SelectView.h"

#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "TextTable.h"
#include "uibase/TextFit.h"

namespace tovira::ui {

namespace {

// Template 142 is 556 x 266 dialog units.
constexpr int kWidth = 834, kHeight = 432;
constexpr int kButtonX = 740, kButtonWidth = 84, kButtonHeight = 23;

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// The group box 1011 with the selected layout drawn in it, a unit being a seventeenth of the
// box's width and a thirteenth of its height.
class CSelectView::Preview : public QGroupBox {
  public:
    explicit Preview(QWidget* parent) : QGroupBox(parent) {}

    void Show(const ViewLayouts::Layout* layout) {
        // Kept as a copy, since the dialog's layouts are cleared and read again while the preview
        // lives on.
        layout_ = layout ? *layout : ViewLayouts::FreeLayout();
        shown_ = layout != nullptr;
        update();
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QGroupBox::paintEvent(event);
        QPainter painter(this);
        const QRect box = rect();
        const QRect area(QPoint(box.left() + 3, box.top() + 10), QPoint(box.right() - 2, box.bottom() - 22));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRect(area);
        if (!shown_) return;
        // Whole pixels per unit, rounded down: a box of 470 x 418 gives 27 and 32, so a tile from
        // (0, 0) to (4, 3) is drawn 108 x 96 at (3, 9).
        const int scaleX = static_cast<int>(box.width() / 17.0),
                  scaleY = static_cast<int>(box.height() / 13.0);
        painter.setBrush(Qt::NoBrush);
        for (int r = 0; r < ViewLayouts::kTiles; ++r) {
            const CellRect& t = layout_[static_cast<std::size_t>(r)];
            if (!ViewLayouts::UsableTile(t)) continue;
            painter.drawRect(QRect(scaleX * t.left + 3, scaleY * t.top + 9, scaleX * (t.right - t.left),
                                   scaleY * (t.bottom - t.top)));
        }
    }

  private:
    ViewLayouts::Layout layout_ = ViewLayouts::FreeLayout();
    bool shown_ = false;
};

CSelectView::CSelectView(const TextTable& texts, Prompts& prompts, std::string homeFolder, QWidget* parent)
    : QDialog(parent), texts_(texts), prompts_(prompts), home_(std::move(homeFolder)) {
    setObjectName(QStringLiteral("id142"));
    setWindowTitle(QStringLiteral("Выбор вида для отображения"));
    setFixedSize(kWidth, kHeight);
    tiles_.fill(CellRect{});

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("id1010"));
    list_->setGeometry(10, 10, 240, kHeight - 20);
    preview_ = new Preview(this);
    preview_->setObjectName(QStringLiteral("id1011"));
    preview_->setGeometry(260, 4, kButtonX - 270, kHeight - 14);

    const auto button = [this](const char* text, const char* id, int y) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(id));
        b->setGeometry(kButtonX, y, kButtonWidth, kButtonHeight);
        // Otherwise a focused button would become the default and take Enter from the show button.
        b->setAutoDefault(false);
        return b;
    };
    add_ = button("Добавить вид", "id1000", 10);
    remove_ = button("Убрать вид", "id1001", 10 + kButtonHeight + 8);
    show_ = button("Отобразить", "id1", kHeight - 2 * (kButtonHeight + 8));
    show_->setDefault(true);
    cancel_ = button("Отмена", "id2", kHeight - (kButtonHeight + 8));

    addView_ = new CAddView(texts_, prompts_, this);

    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list_, &QListWidget::itemSelectionChanged, this, &CSelectView::UpdatePreview);
    connect(add_, &QPushButton::clicked, this, &CSelectView::AddLayout);
    connect(remove_, &QPushButton::clicked, this, &CSelectView::RemoveLayout);
    connect(show_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

std::string CSelectView::FilePath() const {
    // No separator is put between the two strings, so one of them must bring it.
    return home_ + ViewLayouts::kName;
}

const std::string& CSelectView::ViewWord() const {
    return texts_.Entry(TextId::ViewNameBase);
}

void CSelectView::Reset() {
    ApplyTexts();
    layouts_.Clear();
    // The selection goes before anything looks at the preview again: a line still selected would
    // have no entry in the emptied layouts_.
    SelectLine(-1);
    ReadFile();
}

void CSelectView::ApplyTexts() {
    setWindowTitle(Utf8(texts_.Text(TextId::SelectViewCaption, "Выбор вида для отображения")));
    cancel_->setText(Utf8(texts_.Text(TextId::SelectViewCancel, "Отмена")));
    add_->setText(Utf8(texts_.Text(TextId::SelectViewAdd, "Добавить вид")));
    remove_->setText(Utf8(texts_.Text(TextId::SelectViewRemove, "Убрать вид")));
    show_->setText(Utf8(texts_.Text(TextId::SelectViewShow, "Отобразить")));
    // The button column as wide as its longest caption; the preview gives way.
    int width = kButtonWidth;
    // Measured after the captions are set. A width of 110 puts the column at 714 and ends the
    // preview at 704, ten pixels before it.
    for (const QPushButton* b : {add_, remove_, show_, cancel_})
        width = std::max(width, ButtonWidthFor(*b, kButtonWidth));
    const int x = kWidth - 10 - width;
    for (QPushButton* b : {add_, remove_, show_, cancel_}) b->setGeometry(x, b->y(), width, kButtonHeight);
    preview_->setGeometry(260, 4, x - 270, kHeight - 14);
    addView_->ApplyTexts();
}

int CSelectView::Show() {
    Reset();
    const int result = exec();
    // Read before FillList below, which clears the selection. Accepting with no line selected
    // counts as rejected and leaves the earlier choice as it was.
    const int line = SelectedLine();
    const bool chosen = result == QDialog::Accepted && line >= 0;
    if (chosen) {
        chosen_ = line;
        tiles_.fill(CellRect{});
        const ViewLayouts::Layout& layout = layouts_.At(line);
        for (int r = 0; r < ViewLayouts::kTiles; ++r) {
            const CellRect& t = layout[static_cast<std::size_t>(r)];
            // An unusable tile becomes an empty entry instead of being skipped, so the tiles after
            // it keep their numbers.
            tiles_[static_cast<std::size_t>(r)] = ViewLayouts::UsableTile(t) ? t : CellRect{};
        }
        tileCount_ = ViewLayouts::kTiles;
    }
    layouts_.Clear();
    FillList();
    return chosen ? QDialog::Accepted : QDialog::Rejected;
}

void CSelectView::ReadFile() {
    layouts_.Read(FilePath(), ViewWord());
    FillList();
}

void CSelectView::FillList() {
    // Blocked, as a selection signal while the rows are being rebuilt would make UpdatePreview
    // look up a row that layouts_ may no longer have.
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (int i = 0; i < layouts_.Count(); ++i) list_->addItem(Utf8(layouts_.Name(i)));
    list_->setCurrentRow(-1);
    UpdatePreview();  // nothing selected
}

// The selected line, not the list's current one: focus alone makes a line current.
int CSelectView::SelectedLine() const {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->row(selected.front());
}

// A line outside the list clears the selection, so SelectLine(0) also works on an empty list. The
// preview is updated explicitly because no signal comes when the selection stays the same.
void CSelectView::SelectLine(int line) {
    if (line >= 0 && line < list_->count()) {
        list_->setCurrentRow(line);
    } else {
        list_->clearSelection();
        list_->setCurrentRow(-1);
    }
    UpdatePreview();
}

void CSelectView::UpdatePreview() {
    const int line = SelectedLine();
    preview_->Show(line >= 0 ? &layouts_.At(line) : nullptr);
}

// The file is written only when the editor was accepted and Add took its tiles; otherwise it stays
// untouched.
void CSelectView::AddLayout() {
    SelectLine(0);
    // With every record taken nothing could be stored: the editor is not opened for nothing.
    if (layouts_.Count() < ViewLayouts::kLayouts && addView_->Show() == QDialog::Accepted &&
        layouts_.Add(addView_->Tiles(), ViewWord())) {
        StoreAndRefill();
    }
    UpdatePreview();
}

void CSelectView::RemoveLayout() {
    const int line = SelectedLine();
    if (layouts_.Count() == 0 || line < 0) return;
    layouts_.Remove(line);
    StoreAndRefill();
}

void CSelectView::StoreAndRefill() {
    layouts_.Write(FilePath());
    // As the file now reads: named and closed up the same way.
    layouts_.Decode(layouts_.Encode(), ViewWord());
    FillList();
    SelectLine(0);
}

// For example, with shown tiles 0 and 1 holding cameras 3 and -1 and `cameras` being {3, 5}, 3 is
// left alone and 5 goes into tile 1. A camera that finds no free tile is left out.
std::array<FrameSettings::Cell, FrameSettings::kCells> PlaceCameras(
    const CSelectView::TileList& tiles, const std::array<int, FrameSettings::kCells>& cellCameras,
    const std::vector<int>& cameras) {
    std::array<FrameSettings::Cell, FrameSettings::kCells> cells{};
    // Both arrays are indexed by cell, so FrameSettings::kCells must not exceed the length of the
    // tile list.
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = {tiles[i], cellCameras[i]};
    // A camera in a cell without a tile does not count as held, so it can still be given a shown
    // one.
    const auto holds = [&](int camera) {
        for (const FrameSettings::Cell& cell : cells) {
            if (cell.rect.IsSet() && cell.camera == camera) return true;
        }
        return false;
    };
    for (const int camera : cameras) {
        if (camera < 0 || camera >= FrameSettings::kCells || holds(camera)) continue;
        for (FrameSettings::Cell& cell : cells) {
            // A number outside the camera range counts as no camera.
            if (cell.rect.IsSet() && (cell.camera < 0 || cell.camera >= FrameSettings::kCells)) {
                cell.camera = camera;
                break;
            }
        }
    }
    return cells;
}

}  // namespace tovira::ui
