#pragma once
// CMotionSearchDlg: the small window that searches one camera's marked area of the open day for
// motion. It holds the area, the span and the sensitivity, runs the engine's MotionSearch, shows
// its progress and lists the events as they are found (time, duration, a small picture of the
// peak); Stop cancels. A click on an event asks for its first frame.
//
// The search and the picture reader run on threads of their own and reach the window only
// through queued calls, so neither the window nor playback ever waits for them.

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "TextTable.h"
#include "engine/MotionSearch.h"
#include "platform/Thread.h"

namespace tovira::ui {

class CMotionSearchDlg : public QDialog {
    Q_OBJECT

  public:
    // Control ids (objectName "id<N>").
    enum Ids {
        kDialogId = 750,
        kAreaId = 1301,
        kFromId = 1302,
        kToId = 1303,
        kSensitivityId = 1304,
        kSearchId = 1305,
        kStopId = 1306,
        kProgressId = 1307,
        kEventsId = 1308,
        kStatusId = 1309,
        kCloseId = 1310,
        kFromLabelId = 1311,
        kToLabelId = 1312,
        kSensitivityLabelId = 1313,
    };
    static constexpr int kDefaultSensitivity = 5;
    // The peak's picture is read at 1 / 8 of the frame (90 x 72 of a 720 x 576 frame).
    static constexpr int kPictureScale = 8;
    static constexpr QSize kPictureSize{90, 72};

    CMotionSearchDlg(CStorage& storage, const TextTable& texts, QWidget* parent = nullptr);
    ~CMotionSearchDlg() override;

    // The window for `camera`'s `area` (in the frame's own pixels), with the whole day as its
    // span and the events of an earlier area gone; a search under way ends first.
    void SetArea(int camera, QRect area);
    // The events go (a search under way ends first): the day they were found in is closing.
    void ClearEvents();
    int Camera() const { return camera_; }
    QRect Area() const { return area_; }
    void ApplyTexts();

    // A mark in the 720 x 288 picture space of the tiles, in a frame `frameHeight` rows high
    // (576 or 288) and 720 wide.
    static QRect PictureArea(QRect mark, int frameHeight);

    // The request the controls describe.
    MotionRequest Request() const;
    void StartSearch();
    void StopSearch();
    // Cancels a search under way and waits for it (the day is about to change).
    void EndSearch();
    bool Searching() const { return searching_; }
    const std::vector<MotionEvent>& Events() const { return events_; }
    const MotionReport& LastReport() const { return report_; }

    QTreeWidget& EventList() { return *list_; }
    QProgressBar& ProgressBar() { return *progress_; }
    QTimeEdit& FromField() { return *from_; }
    QTimeEdit& ToField() { return *to_; }
    QSpinBox& SensitivityField() { return *sensitivity_; }
    QLabel& StatusLabel() { return *status_; }

    // "HH:MM:SS" of a frame of the day, and "M:SS" of a number of frames.
    static QString FrameTime(std::int32_t frame);
    static QString Duration(std::int32_t frames);

  signals:
    // The list of events changed (a search began or found one).
    void EventsChanged();
    // An event was clicked: its first frame.
    void EventChosen(std::int32_t frame);

  private:
    class Listener;
    struct PictureJob {
        unsigned generation;
        int row;
        int camera;
        std::int32_t frame;
    };

    void Build();
    QString Text(TextId id, const char* fallback) const;
    void AddEvent(const MotionEvent& event);
    void ShowProgress(double fraction);
    void Finish(const MotionReport& report);
    void SetRunning(bool running);
    void ReadPictures();
    void StopPictures();

    CStorage& storage_;
    const TextTable& texts_;
    int camera_ = -1;
    QRect area_;
    // Which search the queued calls belong to: those of an earlier one are dropped.
    std::atomic<unsigned> generation_{0};
    bool searching_ = false;
    std::vector<MotionEvent> events_;
    MotionReport report_;

    QLabel* areaLabel_;
    QLabel* fromLabel_;
    QLabel* toLabel_;
    QLabel* sensitivityLabel_;
    QTimeEdit* from_;
    QTimeEdit* to_;
    QSpinBox* sensitivity_;
    QPushButton* start_;
    QPushButton* stop_;
    QPushButton* close_;
    QProgressBar* progress_;
    QTreeWidget* list_;
    QLabel* status_;

    // The peaks' pictures are read on a thread of their own: a read may go to the server.
    std::mutex pictureMutex_;
    std::condition_variable pictureWake_;
    std::deque<PictureJob> pictureJobs_;  // guarded by pictureMutex_
    bool picturesEnd_ = false;            // guarded by pictureMutex_

    std::unique_ptr<Listener> listener_;
    // After the listener: it ends (and waits for its workers) before the listener goes.
    std::unique_ptr<MotionSearch> search_;
    platform::Thread pictureThread_;
};

}  // namespace tovira::ui
