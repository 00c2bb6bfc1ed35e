#pragma once
// CExportDlg: the modal dialog that exports time ranges of chosen cameras of the open day to AVI
// or MP4 files. It fills the engine's export job and runs CStorage::ExportCamera camera by camera
// on its "export" thread, polls the engine's counters every 500 ms, and lets the user abort the
// export or skip the current camera. The thread reaches the dialog only through queued calls and
// Prompts.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <atomic>
#include <string>

#include "InputTime.h"
#include "Prompts.h"
#include "TextTable.h"
#include "TimeRangeBar.h"
#include "engine/Storage.h"
#include "platform/Thread.h"

namespace tovira::ui {

class CExportDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kProgressMs = 500;  // timer 778600
    static constexpr int kFullWidth = 720, kFullHeight = 576;
    static constexpr int kHalfWidth = 384, kHalfHeight = 288;  // "360 x 288" asks for 384 pictures
    // The file format's controls, named "id<N>" as the others are.
    static constexpr int kFormatGroup = 1150, kFormatList = 1151, kQualityLabel = 1152, kQualityList = 1153;

    CExportDlg(CStorage& storage, Prompts& prompts, const TextTable& texts, QWidget* parent = nullptr);
    ~CExportDlg() override;

    // Set-up, then modal.
    int Show();
    // What each showing begins with: the folder default, the camera list, an empty range bar,
    // the texts.
    void SetUp();
    void ApplyTexts();

    // --- Handlers -----------------------------------------------------------------------------
    void ChooseFolder();
    void StartExport();
    void Abort();
    void SkipCurrent();
    void CodecSettings();
    // What libx264 is and how the chosen quality sets it.
    void Mp4CodecSettings();
    void AddRange();
    void EditRange();
    void DeleteRange();
    void ClearRanges();
    void TickProgress();

    // The folder a chosen folder gives: "Export" inside it.
    static std::string ExportFolderFor(const std::string& chosen);
    const std::string& OutputFolder() const { return folder_; }
    void SetOutputFolder(const std::string& folder);
    bool Running() const { return running_; }
    // The frames a second the pause value leaves: 25 - pause.
    int Pause() const { return pause_; }
    // "MP4 (H.264)" is chosen rather than "AVI (MPEG-4)".
    bool Mp4Chosen() const;
    // The chosen MP4 quality as libx264's constant rate factor.
    int QualityRateFactor() const;

    CTimeRangeBar& RangeBar() { return *bar_; }
    CInputTime& InputTime() { return *input_; }
    QListWidget& Cameras() { return *cameras_; }
    QListWidget& RangeList() { return *ranges_; }

  signals:
    // The text of the camera label each time the export thread moves to a camera.
    void cameraLabelChanged(const QString& text);
    // The export thread has ended and the controls are idle again.
    void exportFinished();

  public slots:
    void reject() override;  // refused while an export runs: its close button is disabled then

  private:
    void Build();
    void SetRunning(bool running);
    void ShowFormat();
    void ReadControls();
    void WriteControls();
    void RunExport(int pause, std::string folder);
    void ShowCameraLabel(const QString& text);
    void Finish();
    // The six time fields of a range, as plain numbers.
    static CInputTime::Fields FieldsOf(const CTimeRangeBar::Range& r);
    QString Entry(TextId id) const { return QString::fromStdString(texts_.Entry(id)); }
    // The entry, or `fallback` (the Russian text) where an older language file lacks it.
    QString Text(TextId id, const char* fallback) const {
        return QString::fromStdString(texts_.Text(id, fallback));
    }
    QGroupBox* pauseGroup_ = nullptr;
    void Warn(TextId text);

    CStorage& storage_;
    Prompts& prompts_;
    const TextTable& texts_;

    std::string folder_;
    int pause_ = 0;
    // Written by the window thread; the export thread ends by a queued call that clears it.
    std::atomic<bool> running_{false};
    platform::Thread worker_;
    QTimer progress_;

    QListWidget* cameras_;
    QLineEdit* folderEdit_;
    QPushButton* folderButton_;
    QLabel* freeLabel_;
    QCheckBox* cd_;
    QRadioButton* full_;
    QRadioButton* half_;
    QComboBox* pauseList_;
    QComboBox* formatList_;
    QComboBox* qualityList_;
    QListWidget* ranges_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* delete_;
    QPushButton* clear_;
    CTimeRangeBar* bar_;
    QLabel* timeLabel_;
    QPushButton* start_;
    QPushButton* abort_;
    QPushButton* close_;
    QLabel* cameraLabel_;
    QProgressBar* progressBar_;
    QLabel* framesLabel_;
    QPushButton* skip_;
    QPushButton* codec_;
    CInputTime* input_;
};

}  // namespace tovira::ui
