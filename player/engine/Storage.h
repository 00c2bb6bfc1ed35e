#pragma once
// CStorage, the player's archive and playback engine: the archive (roots, day folders, the
// selected date, which camera recorded which slot), the camera set, the screen cells, the
// per-camera picture buffers the renderers draw from, and the playback state.
//
// Its operations are spread over files by concern: StorageSystem.cpp (construction, archive
// configuration), StorageCameras.cpp (the camera set), StorageCells.cpp (cells and drawing).

#include <QFont>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "Log.h"
#include "Prompts.h"
#include "display/VideoDraw.h"
#include "engine/ArchiveReader.h"
#include "net/RemoteFile.h"
#include "platform/Events.h"

namespace tovira {

class VideoSurface;

// The timeline window: the engine asks it to repaint when the position moves.
class TimelineListener {
public:
    virtual ~TimelineListener() = default;
    virtual void RepaintTimeline() = 0;
};

class CStorage {
public:
    static constexpr int kCameras = archive::kCameras;
    static constexpr int kCameraNames = 21;  // names and the camera list accept 0 to 20
    static constexpr int kCells = 20;
    static constexpr int kSlots = archive::kSlotsPerDay;
    static constexpr std::size_t kPictureBytes = 720 * 576 * 3;
    static constexpr std::size_t kFrameBufferBytes = 100000;
    static constexpr int kMaxRoots = 256;
    static constexpr int kMaxRemoteRoots = 256;

    enum Mode : std::int16_t { kLocal = 0, kNetwork = 1 };

    // Opens the log below `logBase` (the process's current folder in the player).
    explicit CStorage(Prompts& prompts, const std::string& logBase = ".");
    CStorage(const CStorage&) = delete;
    CStorage& operator=(const CStorage&) = delete;
    virtual ~CStorage();

    CLog& Log() { return log_; }

    // --- Window set-up ---------------------------------------------------------------------
    // `main` is the video window's surface; without one nothing can be drawn.
    void SetWnd(VideoSurface* main, TimelineListener* timeline);
    void SetFullScreenWindow(VideoSurface* surface);
    void EndFullScreen();
    bool IsFullScreen() const { return fullScreen_; }

    // --- Archive configuration ---------------------------------------------------------------
    bool InitSystem(int boards, int ports, int mode);
    void SetupNetwork(const std::string& server, bool caching, const std::string& cacheBase, int option);
    void AddRemoteRoot(const std::string& path);
    bool SelectDate(const std::string& date);
    bool BuildSlotPresence(int camera);
    // The date-folder index (from 0) of the first shown camera that has the slot, or -1.
    int FolderOfSlot(int slot) const;
    std::uint8_t SlotPresence(int camera, int slot) const;

    int Mode() const { return mode_; }
    int CameraCapacity() const { return boards_ * ports_; }
    int RootCount() const;
    std::string RootAt(int i) const;
    int DayFolderCount() const;
    std::string DayFolderAt(int i) const;
    std::string DayFolderPathAt(int i) const;
    std::string CurrentDayFolder() const;
    std::string SelectedDate() const { return date_; }
    const std::string& Server() const { return server_; }
    bool Caching() const { return caching_; }
    const std::string& CacheFolder() const { return cacheFolder_; }
    const std::string& DateCacheFolder() const { return dateCacheFolder_; }
    ArchiveReader& Reader() { return *reader_; }

    // --- Camera set --------------------------------------------------------------------------
    void SetCameraShown(int camera, bool on);
    bool IsCameraShown(int camera) const;
    void ClearShown();
    bool IsCameraLive(int camera) const;
    void SetCameraHasData(int camera, bool on);
    bool HasData(int camera) const;
    void SetFileOpen(int camera, bool open);
    bool IsFileOpen(int camera) const;
    void AddCamera(int camera);
    void ClearCameraList();
    int CameraAt(int i) const;
    int CameraCount() const { return cameraCount_; }
    int ShownCount() const;
    int NthShownCamera(int n) const;
    std::string CameraName(int camera) const;
    void SetCameraName(int camera, const std::string& name);
    bool IsCameraDisplayed(int camera, bool needOpenFile) const;
    void SelectSolo(int n);
    int SoloCamera() const { return solo_; }
    static constexpr std::uint32_t CameraMask(int camera) { return 1u << (camera + 1); }

    void SetSpeed(int value) { speed_ = value; }
    int Speed() const { return speed_; }
    void SetNoDraw(bool on) { noDraw_ = on; }
    void SetPixelsPerHour(int pixels) { pixelsPerHour_ = pixels; }
    int PixelsPerHour() const { return pixelsPerHour_; }

    // --- Screen cells ------------------------------------------------------------------------
    void SetCellCamera(int cell, int camera);
    int CellCamera(int cell) const;
    void SetCellLayout(int cell, const CellRect& layout);
    CellRect CellLayout(int cell) const;
    CellRect CellScreen(int cell) const;
    void LayOutCells(double scaleX, double scaleY);
    int HitCell(QPoint point);
    int HighlightedCell() const { return highlighted_; }
    void DrawCellFrame(bool highlight);
    void DrawCellFrames();
    void DrawCamera(int camera, bool needOpenFile);
    void RepaintAll();
    void WakeCameras();

    // --- Per-camera pictures -----------------------------------------------------------------
    // The camera's decoded picture and its description; written by the camera's own playback
    // thread or by stepping, never both at once.
    std::uint8_t* Picture(int camera) { return cameras_[Index(camera)].picture.get(); }
    PictureFormat& Format(int camera) { return cameras_[Index(camera)].format; }
    OverlayInfo& Overlay(int camera) { return cameras_[Index(camera)].overlay; }
    std::uint8_t* FrameBuffer(int camera) { return cameras_[Index(camera)].frame.get(); }
    void SetFrameLength(int camera, std::int32_t length) { cameras_[Index(camera)].frameLength = length; }
    std::int32_t FrameLength(int camera) const { return cameras_[Index(camera)].frameLength; }
    CRemoteFile& VideoFile(int camera) { return cameras_[Index(camera)].file; }
    platform::ManualResetEvent& CameraEvent(int camera) { return cameras_[Index(camera)].event; }
    std::mutex& DecoderLock() { return decoderLock_; }
    const std::uint8_t* GreyPicture() const { return grey_.get(); }
    CVideoDraw* Renderer(int camera) { return cameras_[Index(camera)].renderer.get(); }

    // Breaks a name into lines of about `n` characters at blanks, as the empty grid writes it.
    static std::vector<std::string> BreakName(const std::string& name, int n);

private:
    static std::size_t Index(int camera) { return static_cast<std::size_t>(camera); }
    static bool ValidCamera(int camera) { return camera >= 0 && camera < kCameras; }
    static bool ValidName(int camera) { return camera >= 0 && camera < kCameraNames; }
    void DrawPicture(int camera, bool anyBitCount);
    void DrawCellOutline(QPainter& painter, const CellRect& rect, bool highlight);

    Prompts& prompts_;
    CLog log_;

    // Written by the window thread only; read by the playback threads.
    std::int16_t mode_ = kLocal;
    int boards_ = 0, ports_ = 0;
    std::vector<std::string> remoteRoots_;
    std::unique_ptr<ArchiveReader> reader_;
    std::string date_, shownDate_, currentDayFolder_;
    std::string server_;
    bool caching_ = false;
    int networkOption_ = 0;
    std::string cacheFolder_, dateCacheFolder_;
    std::atomic<int> pixelsPerHour_ {10};
    std::atomic<int> speed_ {0};
    std::atomic<bool> noDraw_ {false};
    std::array<std::array<std::uint8_t, kSlots>, kCameras> presence_ {};

    // The camera set: written by the window thread, read by every thread.
    std::array<std::atomic<std::uint8_t>, kCameraNames> shown_ {};
    std::array<std::atomic<std::uint8_t>, kCameraNames> hasData_ {};
    std::array<std::atomic<int>, kCameras> cameraList_ {};
    std::atomic<int> cameraCount_ {0};
    std::atomic<int> solo_ {-1};
    mutable std::mutex namesMutex_;
    std::array<std::string, kCameraNames> names_;  // guarded by namesMutex_

    // Screen cells: written by the window thread.
    mutable std::mutex cellsMutex_;
    std::array<int, kCells> cellCamera_ {};         // guarded by cellsMutex_
    std::array<CellRect, kCells> cellLayout_ {};    // guarded by cellsMutex_
    std::array<CellRect, kCells> cellScreen_ {};    // guarded by cellsMutex_
    std::atomic<int> highlighted_ {-1};
    std::atomic<bool> fullScreen_ {false};

    // Drawing targets: set by SetWnd and the full-screen calls on the window thread.
    VideoSurface* surface_ = nullptr;
    TimelineListener* timeline_ = nullptr;
    VideoSurface* fullScreenSurface_ = nullptr;
    std::unique_ptr<CVideoDraw> sharedRenderer_;
    std::unique_ptr<CVideoDraw> fullScreenRenderer_;
    QFont overlayFont_;

    struct Camera {
        std::unique_ptr<std::uint8_t[]> picture;  // kPictureBytes
        std::unique_ptr<std::uint8_t[]> frame;    // kFrameBufferBytes
        std::atomic<std::int32_t> frameLength {0};
        PictureFormat format;
        OverlayInfo overlay;
        std::atomic<int> fileOpen {0};
        std::atomic<int> decoded {0};
        std::atomic<std::int32_t> lastShown {0};
        CRemoteFile file;
        platform::ManualResetEvent event;
        std::unique_ptr<CVideoDraw> renderer;
    };
    std::array<Camera, kCameras> cameras_;
    std::unique_ptr<std::uint8_t[]> grey_;
    std::unique_ptr<std::uint8_t[]> exportWork_[2];
    std::mutex decoderLock_;

    // Playback state, driven by the playback, stepping and caching code.
    std::atomic<int> currentSlot_ {-1};
    std::atomic<int> direction_ {0};
    std::atomic<bool> held_ {false};
    std::atomic<bool> stopped_ {true};
};

}  // namespace tovira
