#pragma once
// CStorage, the player's archive and playback engine: the archive (roots, day folders, the
// selected date, which camera recorded which slot), the camera set, the screen cells, the
// per-camera picture buffers the renderers draw from, and the playback state.
//
// Its operations are spread over files by concern: StorageSystem.cpp (construction, archive
// configuration), StorageCameras.cpp (the camera set), StorageCells.cpp (cells and drawing),
// StorageFrameMap.cpp (frame maps), StoragePlayback.cpp (the dispatcher and the playback threads),
// StorageStepping.cpp (jumps, the per-camera frame display, stepping, marks).
//
// Threads: the window thread calls every public operation; playback adds the dispatcher, one
// playback thread per shown camera ("cam07"), the frame-map thread of each slot change and, with
// caching, one caching thread (SlotCache). Fields below say which of them write them.

#include <QFont>
#include <QPoint>
#include <QRect>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "Log.h"
#include "Prompts.h"
#include "display/VideoDraw.h"
#include "engine/ArchiveReader.h"
#include "engine/Exporter.h"
#include "engine/SlotCache.h"
#include "net/RemoteFile.h"
#include "platform/Events.h"
#include "platform/System.h"
#include "platform/Thread.h"

namespace tovira {

class VideoSurface;

// The timeline window: the engine asks it to repaint when the position moves.
class TimelineListener {
public:
    virtual ~TimelineListener() = default;
    virtual void RepaintTimeline() = 0;
};

// Told on the dispatcher's thread of each position (`CPF`) once every camera has shown it; must
// not block or call back into the engine.
class PositionListener {
public:
    virtual ~PositionListener() = default;
    virtual void PositionShown(std::int32_t frame) = 0;
};

class CStorage {
public:
    static constexpr int kCameras = archive::kCameras;
    static constexpr int kCameraNames = 21;  // names and the camera list accept 0 to 20
    static constexpr int kCells = 20;
    static constexpr int kSlots = archive::kSlotsPerDay;
    static constexpr std::size_t kPictureBytes = 720 * 576 * 3;
    // Frames up to 999,999 bytes are shown, so the compressed-frame buffer holds the largest.
    static constexpr std::size_t kFrameBufferBytes = archive::kMaxFrameLength - 1;
    static constexpr int kMaxRoots = 256;
    static constexpr int kMaxRemoteRoots = 256;

    enum Mode : std::int16_t { kLocal = 0, kNetwork = 1 };

    // Opens the log below `logBase` (the player's home in the player), which also keeps the key
    // that signs exports.
    explicit CStorage(Prompts& prompts, const std::string& logBase = ".");
    CStorage(const CStorage&) = delete;
    CStorage& operator=(const CStorage&) = delete;
    virtual ~CStorage();

    CLog& Log() { return log_; }

    // --- Window set-up ---------------------------------------------------------------------
    // `main` is the video window's surface; without one nothing can be drawn.
    void SetWnd(VideoSurface* main, TimelineListener* timeline);
    void SetFullScreenWindow(VideoSurface* surface);
    // Waits for a draw into the full-screen window under way; none starts after it returns.
    void EndFullScreen();
    bool IsFullScreen() const { return fullScreen_; }

    // --- Archive configuration ---------------------------------------------------------------
    bool InitSystem(int boards, int ports, int mode);
    // Local mode over `roots` in place of the registry's (tovira-archive --root).
    bool InitSystem(int boards, int ports, std::vector<std::string> roots);
    void SetupNetwork(const std::string& server, bool caching, const std::string& cacheBase, int option);
    void AddRemoteRoot(const std::string& path);
    bool SelectDate(const std::string& date);
    bool BuildSlotPresence(int camera);
    // A camera's row read elsewhere (the day loading reads rows off the window thread and hands
    // them in here, where the timeline and the dispatcher read them).
    void SetSlotPresence(int camera, const std::array<std::uint8_t, kSlots>& row);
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
    // Off: every picture is decoded whole, whatever its tile (to measure what reducing saves).
    void SetReducedDecode(bool on) { reducedDecode_ = on; }
    void SetPixelsPerHour(int pixels) { pixelsPerHour_ = pixels; }
    int PixelsPerHour() const { return pixelsPerHour_; }

    // --- Screen cells ------------------------------------------------------------------------
    void SetCellCamera(int cell, int camera);
    // The operator puts `camera` (-1: none) into a tile. While playback is under way the slot's
    // frame range follows the cameras now in tiles, and while it is paused the camera shows its
    // frame of the current position at once. The caller draws the grid again.
    void ChangeCellCamera(int cell, int camera);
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
    // A picture further than this from the playback position (40 ms frames of recording time) no
    // longer passes for it, nor one of a camera without a recording in the current slot: its tile
    // is dimmed, with this text under the caption.
    static constexpr std::int32_t kStalePictureFrames = 50;
    void SetNoRecordingText(const std::string& text);

    // --- Per-camera pictures -----------------------------------------------------------------
    // The camera's decoded picture and its description; written by the camera's own playback
    // thread or by stepping, never both at once. A camera's picture, compressed-frame buffer and
    // renderer are made when it is first displayed (shown in a visible cell, or picked for full
    // screen); before that Picture, FrameBuffer and Renderer are null.
    std::uint8_t* Picture(int camera) { return cameras_[Index(camera)].picture.get(); }
    PictureFormat& Format(int camera) { return cameras_[Index(camera)].format; }
    OverlayInfo& Overlay(int camera) { return cameras_[Index(camera)].overlay; }
    std::uint8_t* FrameBuffer(int camera) { return cameras_[Index(camera)].frame.get(); }
    void SetFrameLength(int camera, std::int32_t length) { cameras_[Index(camera)].frameLength = length; }
    std::int32_t FrameLength(int camera) const { return cameras_[Index(camera)].frameLength; }
    CRemoteFile& VideoFile(int camera) { return cameras_[Index(camera)].file; }
    platform::ManualResetEvent& CameraEvent(int camera) { return cameras_[Index(camera)].event; }
    const std::uint8_t* GreyPicture() const { return grey_.get(); }
    CVideoDraw* Renderer(int camera) { return cameras_[Index(camera)].renderer.get(); }

    // A copy of a camera's picture as it stands, with its format and caption, taken under the
    // camera's lock so that no playback thread or step writes it while it is copied. `pixels`
    // holds kPictureBytes, zero past the picture (width x height x bitCount / 8 bytes); a picture
    // reduced for its tile is copied at full size.
    struct PictureCopy {
        PictureFormat format;
        OverlayInfo overlay;
        std::vector<std::uint8_t> pixels;
    };
    std::optional<PictureCopy> CopyPicture(int camera);

    // --- Frame maps (StorageFrameMap.cpp) -----------------------------------------------------
    static constexpr int kFramesPerSlot = archive::kFramesPerSlot;
    static constexpr std::int32_t kMapNone = -1;  // before the first or after the last recorded frame
    static constexpr std::int32_t kMapGap = -2;   // between two recorded frames
    // Both build the map of the current slot; direction 0 forward, 1 backward.
    void BuildFrameMapLocal(int direction);
    bool BuildFrameMapNetwork(int direction);  // always true
    void RecomputeFrameRange();
    // Entry k of the camera's row: the frame record's position in the video file, or kMapNone, kMapGap.
    std::int32_t MapEntry(int camera, int k) const;
    std::int32_t CameraFirstFrame(int camera) const;
    std::int32_t CameraLastFrame(int camera) const;

    // --- Playback (StoragePlayback.cpp) -------------------------------------------------------
    // (Re)starts the dispatcher and the playback threads; the current slot, or -1.
    int PlayMultiSlot(int slot);
    // Ends playback; returns within its time-outs even when a thread does not end.
    void Stop();
    void Pause();
    void Resume(int direction);
    void SetPositionListener(PositionListener* listener) { positionListener_ = listener; }
    // Frame-number step, and the time (ms) from one position to the next, at a speed.
    static int FrameStep(int speed) { return speed < 1 ? 1 : 2 * speed; }
    static int FramePauseMs(int speed) { return speed >= 0 ? 40 : 40 - 50 * speed; }

    int CurrentSlot() const { return currentSlot_; }
    void SetCurrentSlot(int slot) { currentSlot_ = slot; }
    // The slot the views show (the timeline's marker). A click moves only this at once; the
    // engine's own slot changes when the jump is made.
    int ViewSlot() const { return viewSlot_; }
    void SetViewSlot(int slot) { viewSlot_ = slot; }
    int SlotChanges() const { return slotChanges_; }
    int Direction() const { return direction_; }
    std::int32_t GetCPF() const { return CPF; }
    std::int32_t GetNextPlayingFrame() const { return NextPlayingFrame; }
    std::int32_t GetFirstFrameNumA() const { return FirstFrameNumA; }
    std::int32_t GetLastFrameNumA() const { return LastFrameNumA; }
    std::uint32_t GetDwPlaying() const { return dwPlaying; }
    std::uint32_t GetDwShow() const { return dwShow; }
    bool IsPlaying() const { return playing_; }
    bool IsHeld() const { return held_; }
    bool IsStopped() const { return stopped_; }
    bool IsMapNotReady() const { return mapNotReady_; }
    std::int32_t LastShownFrame() const { return lastShown_; }
    std::int32_t CameraLastShown(int camera) const { return cameras_[Index(camera)].lastShown; }

    // --- Stepping, seeking and frame hand-off (StorageStepping.cpp) ----------------------------
    int FindNextSlot(int slot, int direction) const;
    bool SlotHasData(int slot) const;
    // False when the jump is not made (nothing recorded that day, or playback would not halt):
    // then the views' slot is the engine's again.
    bool Play(int direction, int slot);
    // On the camera's playback thread: 1 at the end of its slot in the playing direction, else 0.
    int ShowCameraEx(int camera);
    void StepFrame(int direction);
    bool GoNextSlot();
    bool GoNextSlotNetwork();
    enum MarkKind { kMarkCorner = 1, kMarkMove = 2 };
    // A mouse point (surface coordinates) on a picture: a corner click or a move (rubber band).
    void MarkPoint(int kind, QPoint point);
    void EndMark();
    // The marked rectangle once both corners are set: its tile (kCells for the full-screen
    // picture), the tile's camera and the rectangle in the 720 x 288 picture space.
    struct MarkedArea {
        int cell = -1;
        int camera = -1;
        QRect area;
    };
    std::optional<MarkedArea> Marked() const;
    // The main frame's splitter drag; its end clears the mark.
    void SetDragging(bool on);

    // --- Network slot caching (SlotCache) -----------------------------------------------------
    SlotCache& Cache() { return *cache_; }
    void SetCacheCapacity(int capacity);
    bool IsSlotCached(int camera, int slot) const;
    // Network mode with a cache folder of the date and room for slots: cached slots are read there.
    bool CachingOn() const;
    bool ScanCache(int camera);

    // Marking mode selects the mark button's picture of every renderer, the full-screen one
    // included (also one made later).
    void SetMarkingMode(bool on);
    bool MarkingMode() const { return markingMode_; }

    // Re-lays a decoded picture of `width` < 720 pixels on rows of 720, black on the right.
    static void WidenRows(std::uint8_t* picture, int width, int height, int channels);
    // The reduction (1, 2 or 4) at which a picture is decoded for tiles of at most `tileWidth` x
    // `tileHeight`: the largest that leaves the reduced picture at least as large as the tile.
    static int ReductionForTile(int pictureWidth, int pictureHeight, int tileWidth, int tileHeight);

    // Breaks a name into lines of about `n` characters at blanks, as the empty grid writes it.
    static std::vector<std::string> BreakName(const std::string& name, int n);

    // --- Export (StorageExport.cpp) ------------------------------------------------------------
    // The export job: filled by the export dialog (or tovira-archive export), then ExportCamera
    // once per entry on the export thread while the window thread polls the counters and may set
    // the abort and skip requests. Each operation is Exporter's of the same meaning (Exporter.h
    // says what each does), which owns the job.
    using ExportEntry = Exporter::Entry;
    using ExportRange = Exporter::Range;
    using ExportResult = Exporter::Result;
    using ExportFormat = Exporter::Format;
    using ExportPause = Exporter::Pause;
    using ExportReport = Exporter::Report;
    static constexpr int kMaxExportCameras = Exporter::kMaxCameras;
    static constexpr int kMaxExportRanges = Exporter::kMaxRanges;
    void ClearExportCameras();
    // The camera at `position` of the camera list; false when the list is full or has no such entry.
    bool AddExportCamera(int position, int width, int height);
    int ExportCameraCount() const;
    ExportEntry ExportCameraAt(int i) const;
    void ClearExportRanges();
    bool AddExportRange(int start, int end);
    int ExportRangeCount() const;
    ExportRange ExportRangeAt(int i) const;
    void SetExportFormat(ExportFormat format, int rateFactor);
    ExportFormat ExportFileFormat() const;
    ExportResult ExportCamera(int index, const std::string& folder, ExportPause pause);
    std::string ExportFileName() const;
    ExportReport ExportJob(const std::string& folder, ExportPause pause,
                           const std::function<void(int index)>& starting,
                           const std::function<void(ExportResult result)>& finished);
    int ExportPercent() const { return exporter_.Percent(); }
    int ExportProcessed() const { return exporter_.Processed(); }
    int ExportTotal() const { return exporter_.Total(); }
    void RequestExportAbort() { exporter_.RequestAbort(); }
    void RequestExportSkip() { exporter_.RequestSkip(); }
    void SetExportOrigin(std::string program, std::string serverName);
    static std::string ExportName(const std::string& date, int camera, const platform::LocalTime& at,
                                  ExportFormat format = ExportFormat::Avi);

  private:
    static std::size_t Index(int camera) { return static_cast<std::size_t>(camera); }
    static bool ValidCamera(int camera) { return camera >= 0 && camera < kCameras; }
    static bool ValidName(int camera) { return camera >= 0 && camera < kCameraNames; }
    // What both ways of initializing do first: mode, log line, capacity, threads ended.
    void BeginInit(int boards, int ports, int mode);
    // The length of the longest start of `text` that fits in `bytes` and ends between characters.
    static std::size_t Utf8Prefix(const std::string& text, std::size_t bytes);
    void DrawPicture(int camera, bool anyBitCount);
    // DrawCamera from the window thread, under the camera's lock.
    void DrawCameraLocked(int camera);
    // Whether the camera's picture no longer shows the playback position.
    bool IsPictureStale(int camera) const;
    // Draws again, under their locks, the cameras whose picture has become stale since it was
    // drawn (or fresh again); the playback threads draw only cameras with a frame to show.
    void RedrawStalePictures();
    // Under the camera's lock: reads and draws the camera's frame of the current position, the
    // nearest recorded one before it in the playing direction.
    void ShowCurrentFrame(int camera);
    // On the window thread, before the camera can be displayed: its buffers, and its renderer once
    // there is a surface, made under its lock unless they were made before.
    void PrepareCamera(int camera);
    // Some cell with a visible layout shows the camera.
    bool InVisibleCell(int camera) const;
    void DrawCellOutline(QPainter& painter, const CellRect& rect, bool highlight);

    // A thread handle that several threads may wait on, with or without a time-out: the first
    // waiter to see it end joins it, the others find it ended. A missing thread counts as ended.
    class Worker {
    public:
        Worker() = default;
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;
        // Starts `body` once the previous thread has ended; false when no thread can be started.
        bool Start(const std::string& name, std::function<void()> body);
        // True when the thread has ended; waits at most `timeout`, or without limit.
        bool Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
        bool Running() const;

    private:
        mutable std::mutex mutex_;
        platform::Thread thread_;                            // guarded by mutex_
        std::shared_ptr<platform::ManualResetEvent> ended_;  // guarded by mutex_; set when the body returns
    };

    // Configuration helpers (StorageSystem.cpp).
    void SetCurrentDayFolder(std::string folder);
    void RegisterRoots(std::vector<std::string> roots);
    // Stops playback and waits for every engine thread, which all read the archive source and the
    // date's folders (configuration steps call it first).
    void WaitForWorkers();
    // Ends every thread for good (destruction).
    void ShutDown();

    // Frame maps.
    void RunFrameMap();
    bool StartFrameMap();
    void ClearMapRow(int camera);
    // One index record of a camera: its range, the running minimum and maximum over displayed
    // cameras, and the map entries from the previous record `kp` up to this one.
    void RecordStep(int camera, int slot, std::int32_t frame, std::int32_t position, bool displayed, int& kp,
                    std::int32_t& low, std::int32_t& high);
    void FinishFrameMap(int slot, int direction, std::chrono::steady_clock::time_point start,
                        const char* prefix);

    // Playback.
    void RunDispatcher();
    void RunCamera(int camera);
    // The dispatcher's slot change; false ends the dispatcher.
    bool ChangeSlot(bool caching);
    // The dispatcher's move to NextPlayingFrame; true when CPF moved.
    bool AdvanceFrame();
    // The dispatcher's: cameras of the slot whose copies came in after it started to play begin
    // playing between two positions; until then their maps still move the position.
    void JoinLateCameras();
    void ProposeForLateCameras(std::uint32_t cameras);
    // Sets the held flag so that no frame advance already under way can follow it.
    void Hold();
    std::uint32_t LiveMask() const;
    void ResetLiveEvents();
    void CloseAllFiles();
    // Opens the camera's video file of `slot` (or its cached copy).
    bool OpenVideo(int camera, int slot, bool caching);
    void SlotChanged(int slot);
    // The current day folder becomes date folder `folder`; false when there is none.
    bool UseDateFolder(int folder);
    // The date folder (index) that holds the camera's slot, or -1.
    int CameraFolderOfSlot(int camera, int slot) const;
    // A slot file of the camera in the first of the date's folders that holds that camera's slot
    // (the current day folder when the presence rows do not list it).
    std::string SlotPath(int camera, int slot, bool video) const;
    // The views' slot follows the engine's again (a jump that was not made).
    void ShowEngineSlot();

    // Stepping.
    // Lowers (forward) or raises NextPlayingFrame to a camera's proposal.
    void CasNextFrame(std::int32_t proposal, bool forward);
    // The first map entry of the camera that holds a frame, from k + step onwards in the
    // direction (k - step backwards); -1 when the slot has none.
    int NextMapIndex(int camera, int k, int step, bool forward) const;
    // On the dispatcher after a change of direction: the next position is the nearest recorded
    // frame from the one shown in the new direction.
    void TurnRound();
    // Under the camera's lock: reads the frame record at `position` into the compressed-frame
    // buffer; false (logged) when it cannot be read. A length out of range reads nothing.
    bool ReadFrame(int camera, std::int32_t position, std::int32_t& frameRead);
    // Under the camera's lock: decodes its compressed frame into its picture, reduced when every
    // tile it is drawn into allows it (PictureReduction).
    bool DecodeFrame(int camera);
    // 1 for a camera drawn full screen or with a marked area, else ReductionForTile of its largest tile.
    int PictureReduction(int camera, int width, int height) const;
    void SetOverlay(int camera, std::int32_t frame);
    // NextPlayingFrame at the end of the range in the direction of the steps.
    void EndRangeStep();
    bool StepToNextSlot(bool network);
    std::unique_ptr<SlotCache> MakeCache();
    int CellUnder(QPoint point) const;
    void ClearMark();

    Prompts& prompts_;
    CLog log_;

    // Written by the window thread only; read by the playback threads.
    std::int16_t mode_ = kLocal;
    int boards_ = 0, ports_ = 0;
    std::vector<std::string> remoteRoots_;
    std::unique_ptr<ArchiveReader> reader_;
    std::string date_, shownDate_;
    // The folder slot files are opened from: set by the date selection and by the slot changes of
    // the dispatcher and the stepping transitions.
    mutable std::mutex dayFolderMutex_;
    std::string currentDayFolder_;  // guarded by dayFolderMutex_
    std::string server_;
    bool caching_ = false;
    int networkOption_ = 0;
    std::string cacheFolder_;
    std::string dateCacheFolder_;  // guarded by dayFolderMutex_ (the caching thread reads it)
    std::atomic<int> pixelsPerHour_ {10};
    std::atomic<int> speed_ {0};
    std::atomic<bool> noDraw_ {false};
    std::atomic<bool> reducedDecode_ {true};
    // Written by the window thread when a camera is turned on; read without a lock by the
    // timeline's paint and by the caching thread: relaxed atomics, each byte stands alone.
    std::array<std::array<std::atomic<std::uint8_t>, kSlots>, kCameras> presence_ {};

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
    std::atomic<bool> markingMode_ {false};

    // Drawing targets: set by SetWnd and the full-screen calls on the window thread.
    VideoSurface* surface_ = nullptr;
    TimelineListener* timeline_ = nullptr;
    // Held by a draw into the full-screen window, and by the window thread while it replaces or
    // ends that window, so that no playback thread draws into a renderer or surface going away.
    std::mutex fullScreenMutex_;
    VideoSurface* fullScreenSurface_ = nullptr;  // written under fullScreenMutex_
    std::unique_ptr<CVideoDraw> fullScreenRenderer_;  // replaced under fullScreenMutex_
    mutable std::mutex noRecordingMutex_;
    std::string noRecordingText_ = "Нет записи";  // guarded by noRecordingMutex_
    QFont overlayFont_;

    // A camera's buffers and renderer are made by PrepareCamera under its lock and kept to the end.
    struct Camera {
        std::unique_ptr<std::uint8_t[]> picture;  // kPictureBytes
        std::unique_ptr<std::uint8_t[]> frame;    // kFrameBufferBytes, written only as frames are read
        std::atomic<std::int32_t> frameLength {0};
        PictureFormat format;
        OverlayInfo overlay;
        std::atomic<int> fileOpen {0};
        std::atomic<int> decoded {0};
        std::atomic<std::int32_t> lastShown {0};
        std::atomic<bool> dimmed {false};  // the picture was last drawn as stale
        // The picture was decoded from the frame now in `frame`, which can decode it at full size again.
        bool pictureFromFrame = false;
        CRemoteFile file;
        platform::ManualResetEvent event;
        std::unique_ptr<CVideoDraw> renderer;
    };
    std::array<Camera, kCameras> cameras_;
    // Under the camera's lock: its reduced picture at full size, for a snapshot or a print.
    static void FullSizeCopy(const Camera& cam, PictureCopy& copy);
    std::unique_ptr<std::uint8_t[]> grey_;

    // What the export asks of the rest of the engine.
    Exporter::Engine ExportEngine();
    std::string home_;  // the log's folder, which keeps the key that signs exports
    // The export job: filled by the window thread between exports, run by the export thread.
    Exporter exporter_ {prompts_, log_, home_, ExportEngine()};

    // Playback state. The counters and bit sets keep the names the log uses.
    // Written by the dispatcher (slot changes, frame advance), Play and the stepping operations;
    // read by every playback thread.
    std::atomic<int> currentSlot_ {-1};
    std::atomic<int> viewSlot_ {-1};    // the views' copy, updated on each slot change
    std::atomic<int> slotChanges_ {0};
    std::atomic<int> direction_ {0};
    std::atomic<std::int32_t> CPF {-1};
    std::atomic<std::int32_t> FirstFrameNumA {-1};
    std::atomic<std::int32_t> LastFrameNumA {-1};
    // Atomic: lowered by each playback thread with compare-and-exchange, reset by the dispatcher.
    std::atomic<std::int32_t> NextPlayingFrame {-1};
    // Atomic read-modify-write: the dispatcher sets bits, each playback thread clears its own.
    std::atomic<std::uint32_t> dwPlaying {0};
    std::atomic<std::uint32_t> dwShow {0};
    // Set by the playback thread that clears the last bit of dwShow, for the waiting dispatcher.
    platform::AutoResetEvent positionShown_;
    std::atomic<std::int32_t> lastShown_ {0};
    // Flags: written by the window thread (playing, stopping, stopped, held) and the dispatcher
    // (held); the map-not-ready flag by whoever starts a build and by the build's end.
    std::atomic<bool> playing_ {false};
    std::atomic<bool> stopping_ {false};
    std::atomic<bool> held_ {false};
    std::atomic<bool> stopped_ {true};
    std::atomic<bool> mapNotReady_ {false};
    std::atomic<bool> newFrame_ {false};
    // Set by Resume when the direction changes, taken by the dispatcher's next frame advance.
    std::atomic<bool> turning_ {false};
    std::atomic<PositionListener*> positionListener_ {nullptr};
    // Held by whoever moves the current slot: the dispatcher's slot change, Play's jump and the
    // stepping transitions, so that a jump is never overwritten by a change under way.
    std::mutex slotMutex_;
    // Held by the dispatcher from its test of the held flag to the end of its frame advance, and
    // by whoever sets the flag from outside (Pause, Play): once they return, CPF stays put.
    std::mutex advanceMutex_;

    // The frame map of the current slot: written by the frame-map thread while the playback
    // threads are idle, read after the map-not-ready flag is cleared. Relaxed atomics: the flag
    // and the camera events order them, and a stray wake-up can never make a read a data race.
    std::array<std::array<std::atomic<std::int32_t>, kFramesPerSlot>, kCameras> frameMap_ {};
    std::array<std::atomic<std::int32_t>, kCameras> firstFrame_ {};
    std::array<std::atomic<std::int32_t>, kCameras> lastFrame_ {};

    // Each camera's file, compressed frame, picture, format and overlay change under its lock:
    // its playback thread shows frames, the dispatcher and the stepping transitions open and close
    // its file, and stepping and marking draw from the window thread.
    std::array<std::mutex, kCameras> cameraLocks_;

    // Marks: the window thread only.
    int markCell_ = -1;  // kCells stands for the full-screen picture
    QPoint markFirst_ {-1, -1}, markSecond_ {-1, -1}, markMouse_ {-1, -1};
    bool dragging_ = false;

    // Shown cameras of slot lateSlot_ still being copied when it started: written by the
    // dispatcher, read by the frame map it starts, which counts them in the slot's range.
    std::atomic<std::uint32_t> lateCameras_ {0};
    std::atomic<int> lateSlot_ {-1};

    // The slot cache of network mode; its caching thread calls back into the engine.
    std::unique_ptr<SlotCache> cache_ = MakeCache();

    // Threads: started by the window thread (dispatcher, playback threads) and by the dispatcher
    // or the stepping transitions (frame map); declared last so that they end first.
    Worker frameMapThread_;
    std::array<Worker, kCameras> cameraThreads_;
    Worker dispatcherThread_;
};

}  // namespace tovira
