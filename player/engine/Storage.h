#pragma once
// CStorage, the player's archive and playback engine: the façade over parts that each own a
// piece of its state and say which threads touch it (ArchiveState, CameraSet, CellGrid, FrameMap,
// PlaybackState, CameraPictures, Marks, and the SlotCache of network mode), which it coordinates
// in its operations. They are spread over the Storage*.cpp files by concern.
//
// Threads: the window thread calls every public operation; playback adds the dispatcher, one
// playback thread per shown camera ("cam07"), the frame-map thread of each slot change and, with
// caching, one caching thread (SlotCache).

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
#include "engine/ArchiveState.h"
#include "engine/CameraPictures.h"
#include "engine/CameraSet.h"
#include "engine/CellGrid.h"
#include "engine/Direction.h"
#include "engine/EngineListeners.h"
#include "engine/Exporter.h"
#include "engine/FrameMap.h"
#include "engine/JoinableThread.h"
#include "engine/Marks.h"
#include "engine/PlaybackState.h"
#include "engine/SlotCache.h"
#include "net/RemoteFile.h"
#include "platform/Events.h"
#include "platform/System.h"

namespace tovira {

class VideoSurface;

class CStorage {
  public:
    static constexpr int kCameras = archive::kCameras;
    static constexpr int kCameraNames = CameraSet::kNames;
    static constexpr int kCells = CellGrid::kCells;
    static constexpr int kSlots = archive::kSlotsPerDay;
    static constexpr std::size_t kPictureBytes = CameraBuffers::kPictureBytes;
    static constexpr std::size_t kFrameBufferBytes = CameraBuffers::kFrameBufferBytes;
    static constexpr int kMaxRoots = 256;
    static constexpr int kMaxRemoteRoots = ArchiveState::kMaxRemoteRoots;

    static constexpr ArchiveMode kLocal = ArchiveMode::Local;
    static constexpr ArchiveMode kNetwork = ArchiveMode::Network;

    // Whether a camera counts as displayed only while its video file of the slot is open.
    enum class NeedFile { No, Open };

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
    bool IsFullScreen() const { return cells_.FullScreen(); }

    // --- Archive configuration ---------------------------------------------------------------
    bool InitSystem(int boards, int ports, ArchiveMode mode);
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
    std::uint8_t SlotPresence(int camera, int slot) const { return archive_.Presence(camera, slot); }

    ArchiveMode Mode() const { return archive_.mode; }
    int CameraCapacity() const { return archive_.boards * archive_.ports; }
    int RootCount() const;
    std::string RootAt(int i) const;
    int DayFolderCount() const;
    std::string DayFolderAt(int i) const;
    std::string DayFolderPathAt(int i) const;
    std::string CurrentDayFolder() const { return archive_.CurrentDayFolder(); }
    std::string SelectedDate() const { return archive_.date; }
    const std::string& Server() const { return archive_.server; }
    bool Caching() const { return archive_.caching; }
    const std::string& CacheFolder() const { return archive_.cacheFolder; }
    std::string DateCacheFolder() const { return archive_.DateCacheFolder(); }
    ArchiveReader& Reader() { return *archive_.reader; }

    // --- Camera set --------------------------------------------------------------------------
    void SetCameraShown(int camera, bool on);
    bool IsCameraShown(int camera) const { return cameraSet_.IsShown(camera); }
    void ClearShown() { cameraSet_.ClearShown(); }
    bool IsCameraLive(int camera) const { return IsCameraShown(camera) && IsFileOpen(camera); }
    void SetCameraHasData(int camera, bool on) { cameraSet_.SetHasData(camera, on); }
    bool HasData(int camera) const { return cameraSet_.HasData(camera); }
    void SetFileOpen(int camera, bool open);
    bool IsFileOpen(int camera) const;
    void AddCamera(int camera) { cameraSet_.Add(camera); }
    void ClearCameraList() { cameraSet_.ClearList(); }
    int CameraAt(int i) const { return cameraSet_.At(i); }
    int CameraCount() const { return cameraSet_.Count(); }
    int ShownCount() const { return cameraSet_.ShownCount(); }
    int NthShownCamera(int n) const { return cameraSet_.NthShown(n); }
    std::string CameraName(int camera) const { return cameraSet_.Name(camera); }
    void SetCameraName(int camera, const std::string& name) { cameraSet_.SetName(camera, name); }
    bool IsCameraDisplayed(int camera, NeedFile need) const;
    void SelectSolo(int n);
    int SoloCamera() const { return cameraSet_.Solo(); }
    static constexpr std::uint32_t CameraMask(int camera) { return 1u << (camera + 1); }

    void SetSpeed(int value) { playback_.speed = value; }
    int Speed() const { return playback_.speed; }
    // Real-time playback: the position moves with the wall clock (FrameStep frame numbers each
    // FramePauseMs), through gaps too, and each camera shows its latest frame at or before it.
    // Off, the position goes from one recorded frame to the next.
    void SetRealTime(bool on) { playback_.realTime = on; }
    bool RealTime() const { return playback_.realTime; }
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
    int CellCamera(int cell) const { return cells_.Camera(cell); }
    void SetCellLayout(int cell, const CellRect& layout);
    CellRect CellLayout(int cell) const { return cells_.Layout(cell); }
    CellRect CellScreen(int cell) const { return cells_.Screen(cell); }
    void LayOutCells(double scaleX, double scaleY);
    int HitCell(QPoint point);
    int HighlightedCell() const { return cells_.Highlighted(); }
    void DrawCellFrame(bool highlight);
    void DrawCellFrames();
    // Draws the camera's picture into its cells (or full screen), under the camera's lock.
    void DrawCamera(int camera, NeedFile need);
    void RepaintAll();
    void WakeCameras();
    // A picture further than this from the playback position (40 ms frames of recording time) no
    // longer passes for it, nor one of a camera without a recording in the current slot: its tile
    // is dimmed, with this text under the caption.
    static constexpr std::int32_t kStalePictureFrames = 50;
    void SetNoRecordingText(const std::string& text);

    // --- Per-camera pictures -----------------------------------------------------------------
    // The camera's decoded picture, its format and caption, its compressed frame, its video file
    // and renderer, under the camera's lock for as long as the view lives: no playback thread or
    // step writes them meanwhile. A camera's buffers and renderer are made when it is first
    // displayed (shown in a visible cell, or picked for full screen); before that the view's
    // Picture, FrameBuffer and Renderer are null. Take one view at a time, and call nothing of the
    // engine that draws or decodes the camera while it is held.
    CameraView LockCamera(int camera) { return pictures_.Lock(camera); }
    void SetFrameLength(int camera, std::int32_t length) { pictures_.SetFrameLength(camera, length); }
    std::int32_t FrameLength(int camera) const { return pictures_.FrameLength(camera); }
    const std::uint8_t* GreyPicture() const { return pictures_.GreyPicture(); }

    // A copy of a camera's picture as it stands, taken under the camera's lock so that no
    // playback thread or step writes it while it is copied; a reduced picture at full size.
    using PictureCopy = tovira::PictureCopy;
    std::optional<PictureCopy> CopyPicture(int camera);

    // --- Frame maps (StorageFrameMap.cpp) -----------------------------------------------------
    static constexpr int kFramesPerSlot = archive::kFramesPerSlot;
    static constexpr std::int32_t kMapNone = FrameMap::kNone;
    static constexpr std::int32_t kMapGap = FrameMap::kGap;
    // Both build the map of the current slot.
    void BuildFrameMapLocal(Direction direction);
    bool BuildFrameMapNetwork(Direction direction);  // always true
    void RecomputeFrameRange();
    // Entry k of the camera's row: the frame record's position in the video file, or kMapNone, kMapGap.
    std::int32_t MapEntry(int camera, int k) const { return frameMap_.Entry(camera, k); }
    std::int32_t CameraFirstFrame(int camera) const { return frameMap_.CameraFirst(camera); }
    std::int32_t CameraLastFrame(int camera) const { return frameMap_.CameraLast(camera); }

    // --- Playback (StoragePlayback.cpp) -------------------------------------------------------
    // (Re)starts the dispatcher and the playback threads; the current slot, or -1.
    int PlayMultiSlot(int slot);
    // Ends playback; returns within its time-outs even when a thread does not end.
    void Stop();
    void Pause();
    void Resume(Direction direction);
    void SetPositionListener(PositionListener* listener) { playback_.listener = listener; }
    // Frame-number step, and the time (ms) from one position to the next, at a speed.
    static int FrameStep(int speed) { return speed < 1 ? 1 : 2 * speed; }
    static int FramePauseMs(int speed) { return speed >= 0 ? 40 : 40 - 50 * speed; }

    int CurrentSlot() const { return playback_.currentSlot; }
    void SetCurrentSlot(int slot) { playback_.currentSlot = slot; }
    // The slot the views show (the timeline's marker). A click moves only this at once; the
    // engine's own slot changes when the jump is made.
    int ViewSlot() const { return playback_.viewSlot; }
    void SetViewSlot(int slot) { playback_.viewSlot = slot; }
    int SlotChanges() const { return playback_.slotChanges; }
    Direction PlayDirection() const { return playback_.direction; }
    // The frame number every camera shows, and the next one they proposed.
    std::int32_t PlaybackPosition() const { return playback_.position; }
    std::int32_t NextPosition() const { return playback_.nextPosition; }
    // The slot's range over the displayed cameras.
    std::int32_t SlotFirstFrame() const { return frameMap_.SlotFirst(); }
    std::int32_t SlotLastFrame() const { return frameMap_.SlotLast(); }
    // CameraMask bits of the cameras still playing the slot, and still to show the position.
    std::uint32_t CamerasPlaying() const { return playback_.camerasPlaying; }
    std::uint32_t CamerasToShow() const { return playback_.camerasToShow; }
    bool IsPlaying() const { return playback_.playing; }
    bool IsHeld() const { return playback_.held; }
    bool IsStopped() const { return playback_.stopped; }
    bool IsMapNotReady() const { return playback_.mapNotReady; }
    std::int32_t LastShownFrame() const { return playback_.lastShown; }
    std::int32_t CameraLastShown(int camera) const { return pictures_.LastShown(camera); }

    // --- Stepping, seeking and frame hand-off (StorageStepping.cpp) ----------------------------
    int FindNextSlot(int slot, Direction direction) const;
    bool SlotHasData(int slot) const;
    // False when the jump is not made (nothing recorded that day, or playback would not halt):
    // then the views' slot is the engine's again.
    bool Play(Direction direction, int slot);
    // On the camera's playback thread: whether the camera has come to the end of its slot in the
    // playing direction.
    enum class CameraStep { Shown, SlotEnd };
    CameraStep ShowCameraEx(int camera);
    void StepFrame(Direction direction);
    bool GoNextSlot();
    bool GoNextSlotNetwork();
    static constexpr MarkKind kMarkCorner = MarkKind::Corner;
    static constexpr MarkKind kMarkMove = MarkKind::Move;
    // A mouse point (surface coordinates) on a picture: a corner click or a move (rubber band).
    void MarkPoint(MarkKind kind, QPoint point);
    void EndMark();
    // The marked rectangle once both corners are set (kCells for the full-screen picture).
    using MarkedArea = tovira::MarkedArea;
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
    bool MarkingMode() const { return cells_.MarkingMode(); }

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
    static bool ValidName(int camera) { return CameraSet::ValidName(camera); }
    // What both ways of initializing do first: mode, log line, capacity, threads ended.
    void BeginInit(int boards, int ports, ArchiveMode mode);
    // The length of the longest start of `text` that fits in `bytes` and ends between characters.
    static std::size_t Utf8Prefix(const std::string& text, std::size_t bytes);
    // The views below are the camera's lock: each of these runs under it.
    void DrawPicture(const CameraView& view, bool anyBitCount);
    void DrawCamera(const CameraView& view, NeedFile need);
    // The renderer of a draw and its rectangle: in full screen the full-screen one (its lock taken
    // into `fullScreenLock`), null for any other camera; else the camera's own, its cells set as
    // its targets.
    CVideoDraw* DrawTarget(const CameraView& view, std::unique_lock<std::mutex>& fullScreenLock,
                           CellRect& fullRect, const CellRect*& target);
    // Whether the camera's picture no longer shows the playback position.
    bool IsPictureStale(const CameraView& view) const;
    // Draws again, under their locks, the cameras whose picture has become stale since it was
    // drawn (or fresh again); the playback threads draw only cameras with a frame to show.
    void RedrawStalePictures();
    // Under the camera's lock: reads and draws the camera's frame of the current position, the
    // nearest recorded one before it in the playing direction.
    void ShowCurrentFrame(int camera);
    // On the window thread, before the camera can be displayed: its buffers, and its renderer once
    // there is a surface, made under its lock unless they were made before.
    void PrepareCamera(int camera);
    std::unique_ptr<CVideoDraw> MakeRenderer(VideoSurface* surface);

    // Configuration helpers (StorageSystem.cpp).
    void RegisterRoots(std::vector<std::string> roots);
    // Stops playback and waits for every engine thread, which all read the archive source and the
    // date's folders (configuration steps call it first).
    void WaitForWorkers();
    // Ends every thread for good (destruction).
    void ShutDown();

    // Frame maps.
    void RunFrameMap();
    bool StartFrameMap();
    // One index record of a camera: the map and the running range over displayed cameras.
    void RecordStep(int camera, int slot, const archive::IndexRecord& record, bool displayed, int& previous,
                    FrameMap::Range& range);
    // The slot's first frame (and the first position forward) once a range is known, and its
    // last frame (the first position backward).
    void TakeSlotFirst(const FrameMap::Range& range, Direction direction);
    void TakeSlotLast(const FrameMap::Range& range, Direction direction);
    void FinishFrameMap(int slot, Direction direction, std::chrono::steady_clock::time_point start,
                        const char* prefix);
    // Network mode: one camera's index of the slot, from the cache or the server, into the map.
    void MapCameraNetwork(int camera, int slot, bool caching, std::vector<std::uint8_t>& bytes,
                          FrameMap::Range& range);

    // Playback.
    void RunDispatcher();
    void RunCamera(int camera);
    // Wakes the camera's playback thread until it has ended: a thread asleep on its event would
    // never see playback end.
    void JoinCamera(int camera);
    // The dispatcher's end: with a stop under way, every playback thread joined and its file closed.
    void EndDispatcher();
    // The dispatcher's slot change; false ends the dispatcher.
    bool ChangeSlot(bool caching);
    // Whether the slot's files of the shown cameras can be opened (local mode) or copied into the
    // cache (network mode with caching).
    bool SlotReachable(int slot, bool caching);
    // Opens the slot's video files of the shown cameras that have it; their CameraMask bits.
    std::uint32_t OpenSlotFiles(int slot, bool caching);
    // With caching, the caching thread for the neighbours of the slot; false ends the dispatcher.
    bool StartNeighbourCaching(int slot, bool caching);
    // The dispatcher's move to the next position; true when the position moved.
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
    // The views' slot follows the engine's again (a jump that was not made).
    void ShowEngineSlot();

    // Stepping.
    // Waits for the cameras to show the position under way, held; false (logged) when they do not.
    bool HaltForJump();
    // On the dispatcher after a change of direction: the next position is the nearest recorded
    // frame from the one shown in the new direction.
    void TurnRound();
    // The camera's proposal of the next position: its first recorded frame a step or more from
    // map entry k in the direction; false when the rest of the slot holds none.
    bool ProposeNext(int camera, int k, std::int32_t base, int step, Direction direction);
    // Real time: `step` frame numbers on from `position`, held to the slot and its range; false at
    // the range's end.
    bool ProposeClockStep(std::int32_t position, std::int32_t base, int step, Direction direction);
    // The camera's next position in the mode in use.
    bool ProposeStep(int camera, int k, std::int32_t base, int step, Direction direction) {
        return playback_.realTime ? ProposeClockStep(base + k, base, step, direction)
                                  : ProposeNext(camera, k, base, step, direction);
    }
    // Whether the position lies outside the current slot; logged with the operation's name.
    bool PositionOutsideSlot(const char* operation, int camera, std::int32_t position, int slot);
    // StepFrame's move to the proposed position; false when this press only turns round.
    bool TakeStep(Direction direction);
    // What StepFrame shows: the position in its slot, the slot's range, the step.
    struct StepPoint;
    // StepFrame for one camera: reads, decodes and draws its frame; true when it proposed the next.
    bool StepCamera(int camera, const StepPoint& at);
    // Under the camera's lock: reads the frame record at `position` into the compressed-frame
    // buffer; false (logged) when it cannot be read. A length out of range reads nothing.
    bool ReadFrame(const CameraView& view, std::int32_t position, std::int32_t& frameRead);
    // Under the camera's lock: decodes its compressed frame into its picture, reduced when every
    // tile it is drawn into allows it (PictureReduction).
    bool DecodeFrame(const CameraView& view);
    bool DecodeReduced(const CameraView& view, std::size_t length, int reduction, int width, int height,
                       int channels);
    // 1 for a camera drawn full screen or with a marked area, else ReductionForTile of its largest tile.
    int PictureReduction(const CameraView& view, int width, int height) const;
    void SetOverlay(const CameraView& view, std::int32_t frame);
    // The next position at the end of the range in the direction of the steps.
    void EndRangeStep();
    bool StepToNextSlot(ArchiveMode mode);
    std::unique_ptr<SlotCache> MakeCache();
    void ClearMark();
    // The renderer a mark on `cell` is drawn by, and the camera it shows; null when there is none.
    CVideoDraw* MarkRenderer(int cell, int& camera);

    Prompts& prompts_;
    CLog log_;

    // The parts.
    ArchiveState archive_;
    CameraSet cameraSet_;
    CellGrid cells_;
    FrameMap frameMap_;
    PlaybackState playback_;
    CameraPictures pictures_;
    Marks marks_;

    // Read by the playback threads and the timeline; set by the window thread.
    std::atomic<int> pixelsPerHour_{10};
    std::atomic<bool> noDraw_{false};
    std::atomic<bool> reducedDecode_{true};

    // Drawing targets: set by SetWnd and the full-screen calls on the window thread.
    VideoSurface* surface_ = nullptr;
    TimelineListener* timeline_ = nullptr;
    // Held by a draw into the full-screen window, and by the window thread while it replaces or
    // ends that window, so that no playback thread draws into a renderer or surface going away.
    std::mutex fullScreenMutex_;
    VideoSurface* fullScreenSurface_ = nullptr;       // written under fullScreenMutex_
    std::unique_ptr<CVideoDraw> fullScreenRenderer_;  // replaced under fullScreenMutex_
    mutable std::mutex noRecordingMutex_;
    std::string noRecordingText_ = "Нет записи";  // guarded by noRecordingMutex_
    QFont overlayFont_;

    // What the export asks of the rest of the engine.
    Exporter::Engine ExportEngine();
    std::string home_;  // the log's folder, which keeps the key that signs exports
    // The export job: filled by the window thread between exports, run by the export thread.
    Exporter exporter_{prompts_, log_, home_, ExportEngine()};

    // The slot cache of network mode; its caching thread calls back into the engine.
    std::unique_ptr<SlotCache> cache_ = MakeCache();

    // Threads: started by the window thread (dispatcher, playback threads) and by the dispatcher
    // or the stepping transitions (frame map); declared last so that they end first.
    JoinableThread frameMapThread_;
    std::array<JoinableThread, kCameras> cameraThreads_;
    JoinableThread dispatcherThread_;
};

}  // namespace tovira
