#pragma once
// CCamerasForm, the narrow pane at the right of the main frame: one check box per camera of the
// open day and two buttons that check or clear them all. A checked camera is shown: it gets a
// timeline row, it is offered in the video grid's camera menu and the engine plays it.
// ToggleCamera is the one path by which a camera becomes shown or hidden, so that the box, the
// engine's shown flag and the frame's shown count never disagree.
//
// Window thread only. The day loading computes presence rows on its own thread and hands them
// to ToggleCamera through a queued call.

#include <QScrollArea>
#include <array>
#include <cstdint>
#include <optional>

#include "ArchiveFormat.h"

class QCheckBox;
class QPushButton;

namespace tovira {

class CStorage;

namespace ui {

class CListMenu;
class TextTable;

// What the form asks of the main frame.
class CamerasFormHost {
  public:
    virtual ~CamerasFormHost() = default;
    virtual CStorage& Engine() = 0;
    virtual int ShownCameraCount() const = 0;
    virtual void SetShownCameraCount(int count) = 0;
    // The frame's Stop command.
    virtual void StopPlayback() = 0;
    // Total height the timeline scrolls over.
    virtual void SetTimelineScrollHeight(int height) = 0;
    virtual void RepaintTimeline() = 0;
    // The video grid's camera menu.
    virtual CListMenu& GridCameraMenu() = 0;
};

class CCamerasForm : public QScrollArea {
    Q_OBJECT

  public:
    static constexpr int kBoxes = archive::kCameras;
    static constexpr int kFirstBoxId = 1002;
    static constexpr int kSelectAllId = 1000, kClearAllId = 1001;
    // Placement of a shown box, in pixels.
    static constexpr int kBoxX = 10, kBoxTop = 40, kBoxStep = 30;
    static constexpr int kPage = 40, kLine = 1;
    static constexpr int kNoCameraId = 59999, kCameraIdBase = 60000;
    static constexpr int kMaxMenuText = 127;

    using PresenceRow = std::array<std::uint8_t, archive::kSlotsPerDay>;

    explicit CCamerasForm(CamerasFormHost& host, QWidget* parent = nullptr);

    // The buttons' captions and the camera menu's first entry (TextId::NoCamera).
    void ApplyTexts(const TextTable& texts);

    // Clears and hides every box (the engine's flags and the shown count stay).
    void Reset();
    // Shows a box for each camera the engine marks present in the day, in channel order; the
    // buttons only when at least one box is shown. Returns the number of boxes placed.
    int Populate();
    // Shows (`on`) or hides camera `n`. `presence`, when given, is the camera's row already read
    // (the day loading reads it off the window thread); else the engine reads it here.
    void ToggleCamera(int n, bool on, const std::optional<PresenceRow>& presence = std::nullopt);
    void SelectAll();
    void ClearAll();
    void Enable(bool on);

    // Scroll sizes: the total height the form scrolls over, page and line as set.
    int ScrollTotal() const { return scrollTotal_; }
    QCheckBox* Box(int n) const;
    QPushButton& SelectAllButton() const { return *selectAll_; }
    QPushButton& ClearAllButton() const { return *clearAll_; }
    // The buttons' visibility as set (the form itself may be hidden).
    bool ButtonsShown() const { return buttonsShown_; }
    bool BoxShown(int n) const;
    // A box click: toggles the camera to the box's new value.
    void BoxClicked(int n);
    void ShowButtons(bool on);

  private:
    void SetScrollTotal(int total);
    void RebuildCameraMenu();
    void PlaceButtons();
    QString WrappedName(const QCheckBox& box, const QString& name) const;

    CamerasFormHost& host_;
    QWidget* content_;
    QPushButton* selectAll_;
    QPushButton* clearAll_;
    std::array<QCheckBox*, kBoxes> boxes_{};
    bool buttonsShown_ = false;
    int boxTop_ = kBoxTop;  // lower when the buttons stand one above the other
    QString noCameraText_ = QStringLiteral("No Camera");
    int scrollTotal_ = 0;
};

}  // namespace ui
}  // namespace tovira
