#pragma once
// CSelectView, the chooser of the view layout for the video grid: the layouts of "pviews.cfg" in
// a list with a preview of the selected one, a button to draw a new layout (CAddView) and one to
// delete the selected layout. The file is read afresh at every showing.

#include <QDialog>
#include <QGroupBox>
#include <array>
#include <string>

#include "AddView.h"
#include "settings/FrameSettings.h"
#include "settings/ViewLayouts.h"

class QListWidget;
class QPushButton;

namespace tovira {
class Prompts;
}

namespace tovira::ui {

class TextTable;

class CSelectView : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kPreviewTiles = 25;
    using TileList = std::array<CellRect, kPreviewTiles>;

    // `homeFolder` holds "pviews.cfg".
    CSelectView(const TextTable& texts, Prompts& prompts, std::string homeFolder, QWidget* parent = nullptr);

    // Modal: Accepted when "Show" was pressed with a layout selected, which becomes the chosen
    // one; Rejected otherwise. The layouts read are dropped when the dialog closes; the chosen
    // index and its tiles stay.
    int Show();
    // The caption and the buttons in the language in use (the editor's too).
    void ApplyTexts();
    int ChosenIndex() const { return chosen_; }
    // The tiles of the chosen layout: its first 20 entries in order, free ones included.
    const TileList& Tiles() const { return tiles_; }
    int TileCount() const { return tileCount_; }

    std::string FilePath() const;
    const ViewLayouts& Layouts() const { return layouts_; }
    int SelectedLine() const;
    CAddView& AddView() { return *addView_; }

    // Texts, layouts read from the file, nothing selected: the set-up of every showing.
    void Reset();
    void AddLayout();     // button 1000
    void RemoveLayout();  // button 1001

  private:
    class Preview;

    void ReadFile();
    void FillList();
    void SelectLine(int line);
    // Writes the file, then lists the layouts as it now reads, the first one selected.
    void StoreAndRefill();
    void UpdatePreview();
    const std::string& ViewWord() const;

    const TextTable& texts_;
    Prompts& prompts_;
    std::string home_;
    ViewLayouts layouts_;
    CAddView* addView_;

    QListWidget* list_;
    Preview* preview_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* show_;
    QPushButton* cancel_;

    int chosen_ = -1;
    TileList tiles_{};
    int tileCount_ = 0;
};

// The cells a layout gives the video grid: cell i takes tile i and keeps its camera; a camera of
// `cameras` that no shown tile holds then goes into the first shown tile without a camera.
std::array<FrameSettings::Cell, FrameSettings::kCells> PlaceCameras(
    const CSelectView::TileList& tiles, const std::array<int, FrameSettings::kCells>& cellCameras,
    const std::vector<int>& cameras);

}  // namespace tovira::ui
