#pragma once
// CCommandForm, the command panel at the bottom of the right-hand column: Export, Save frame,
// Print and System information as picture buttons, and the strip along its left edge that
// collapses or expands the whole column. Save frame and Print work on the picture the engine holds
// for the camera of the selected tile, copied at the moment of the click.
//
// Export, System information and the strip only say that they were clicked; the main frame acts.

#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>

#include "Prompts.h"
#include "engine/Storage.h"

namespace tovira::ui {

class CCommandForm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kExport = 1005, kPrint = 1007, kSaveFrame = 1008, kSystemInfo = 1013, kStrip = 1009;
    static constexpr int kMotionSearch = 1014;
    static constexpr int kSnapshotQuality = 50;
    static constexpr const char* kDocumentName = "VPrint  ";

    CCommandForm(CStorage& storage, Prompts& prompts, QWidget* parent = nullptr);
    ~CCommandForm() override;

    // A tile was selected (Save frame and Print usable) or not; Export and System information are
    // usable either way.
    void SelectionState(bool selected);
    // Export is usable while not playing.
    void SetExportEnabled(bool on);
    // The motion search is usable while a tile holds a marked area; `tip` names it.
    void SetMotionSearchEnabled(bool on);
    void SetMotionSearchText(const QString& tip);
    // The strip's picture for the column's state (139 expanded, 140 collapsed).
    void ShowColumnState(bool expanded);

    // Encodes the selected tile's picture and writes it where the user chooses.
    void SaveFrame();
    // Prints the selected tile's picture with its camera name, day and time on one page.
    void Print();
    // The printer the setup dialog configures, kept from one print to the next.
    QPrinter& Printer() { return *printer_; }

    // The button of a control id (export, print, save frame, system information); null otherwise.
    QPushButton* Button(int id) const;
    // The bitmap number a control shows now (130, 133, ...), 0 for an unknown id.
    int Picture(int id) const;
    // A chosen file name without ".jpg" in it gets ".jpg" appended.
    static std::string SnapshotPath(std::string chosen);

  signals:
    void ExportClicked();
    void SystemInfoClicked();
    void MotionSearchClicked();
    void StripClicked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPushButton* AddButton(int id, QRect dialogUnits);
    void SetPicture(QPushButton* button, int picture, bool enabled);
    // The selected tile's camera and a copy of its picture; nullopt (logged) without one.
    std::optional<CStorage::PictureCopy> SelectedPicture(const char* action);

    CStorage& storage_;
    Prompts& prompts_;
    std::unique_ptr<QPrinter> printer_;
    QPushButton* export_;
    QPushButton* print_;
    QPushButton* saveFrame_;
    QPushButton* systemInfo_;
    QPushButton* motionSearch_;
    QLabel* strip_;
    int stripPicture_ = 139;
};

}  // namespace tovira::ui
