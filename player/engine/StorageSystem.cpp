// CStorage: construction and the archive's configuration.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ArchiveRoots.h"
#include "display/VideoSurface.h"
#include "engine/SlotCache.h"
#include "engine/Storage.h"
#include "net/RemoteArchiveAccess.h"
#include "platform/Socket.h"
#include "platform/System.h"

namespace tovira {

CStorage::CStorage(Prompts& prompts, const std::string& logBase) : prompts_(prompts), home_(logBase) {
    log_.Open(logBase, "Tovira");
    overlayFont_ = QFont("Arial Cyr");
    overlayFont_.setPixelSize(16);
    overlayFont_.setWeight(QFont::Bold);
}

CStorage::~CStorage() {
    // The threads use the engine to their last step: none may outlive it.
    ShutDown();
    log_.Close();
}

// Makes `main` the surface for all later renderers and rebuilds those of the cameras prepared so
// far. A null window is logged and changes nothing, so the earlier surface and timeline stay.
void CStorage::SetWnd(VideoSurface* main, TimelineListener* timeline) {
    if (!main) {
        log_.Write("Метод SetWnd. Получен пустой указатель на главное окно.", CLog::kError);
        return;
    }
    surface_ = main;
    timeline_ = timeline;
    for (int c = 0; c < kCameras; ++c) {
        const CameraView view = LockCamera(c);
        // A camera not displayed yet gets its renderer when it is.
        if (!view.Picture()) continue;
        // Replaces a renderer the camera already has, since that one was made for the earlier
        // surface and its size.
        view.Buffers().renderer = MakeRenderer(main);
    }
}

std::unique_ptr<CVideoDraw> CStorage::MakeRenderer(VideoSurface* surface) {
    const QSize size = surface->Size();
    auto renderer = std::make_unique<CVideoDraw>(surface, 0, 0, size.width(), size.height(), &prompts_);
    // A renderer made after a call of SetMarkingMode starts in the mode the existing ones were
    // switched to.
    renderer->SetMarkingMode(cells_.MarkingMode());
    return renderer;
}

// Allocates the camera's buffers on the first call and keeps them, so it can be called again at no
// cost.
void CStorage::PrepareCamera(int camera) {
    if (!ValidCamera(camera)) return;
    const CameraView view = LockCamera(camera);
    CameraBuffers& cam = view.Buffers();
    if (!cam.picture) {
        cam.picture = std::make_unique<std::uint8_t[]>(kPictureBytes);
        // Only a frame's own length is ever read back.
        cam.frame = std::make_unique_for_overwrite<std::uint8_t[]>(kFrameBufferBytes);
    }
    // Before SetWnd there is no surface to draw on. The camera then goes without a renderer until
    // SetWnd, which finds its picture and makes one.
    if (surface_ && !cam.renderer) cam.renderer = MakeRenderer(surface_);
}

void CStorage::SetFullScreenWindow(VideoSurface* surface) {
    // Built before the lock is taken, so that a playback thread waits only for the exchange of the
    // pointers.
    std::unique_ptr<CVideoDraw> renderer = surface ? MakeRenderer(surface) : nullptr;
    std::lock_guard lock(fullScreenMutex_);
    fullScreenSurface_ = surface;
    fullScreenRenderer_ = std::move(renderer);
    // A null surface drops the renderer but leaves the full-screen state as it was; EndFullScreen
    // clears both.
    if (surface) cells_.SetFullScreen(true);
}

void CStorage::SetMarkingMode(bool on) {
    cells_.SetMarkingMode(on);
    for (int c = 0; c < kCameras; ++c) {
        if (CVideoDraw* renderer = LockCamera(c).Renderer()) renderer->SetMarkingMode(on);
    }
    if (fullScreenRenderer_) fullScreenRenderer_->SetMarkingMode(on);
}

void CStorage::EndFullScreen() {
    cameraSet_.SetSolo(-1);
    // Waits for a playback thread in the middle of a picture for the full-screen renderer.
    std::lock_guard lock(fullScreenMutex_);
    cells_.SetFullScreen(false);
    // The renderer was made for this surface, so it is destroyed before the pointer to the surface
    // is dropped.
    fullScreenRenderer_.reset();
    fullScreenSurface_ = nullptr;
}

void CStorage::BeginInit(int boards, int ports, ArchiveMode mode) {
    // Every engine thread reads the mode and the archive source that are about to be replaced.
    WaitForWorkers();
    archive_.mode = mode;
    log_.Write("Система проинициализирована для " + std::to_string(boards) + " плат. Количество портов " +
                   std::to_string(ports),
               CLog::kProgress);
    archive_.boards = boards;
    archive_.ports = ports;
    // No day folder is current until RegisterRoots finds one, so a failed start does not keep the
    // previous archive's folder.
    archive_.SetCurrentDayFolder({});
}

// Local roots come from the registry, network roots from AddRemoteRoot, so SetupNetwork and
// AddRemoteRoot must be called before a network start. Only a registry failure returns false: a
// server that yields no day folder still gives true.
bool CStorage::InitSystem(int boards, int ports, ArchiveMode mode) {
    BeginInit(boards, ports, mode);
    if (archive_.mode == ArchiveMode::Local) {
        // The reader is replaced before the registry is read, so after a failure RootCount and the
        // day folder getters still have one to ask.
        archive_.reader = std::make_unique<ArchiveReader>(std::make_shared<LocalArchiveAccess>());
        const archive::RootsResult roots = archive::ReadArchiveRoots();
        using Error = archive::RootsResult::Error;
        if (roots.error == Error::KeyMissing || roots.error == Error::KeyAccessDenied) {
            log_.Write("Ошибка реестра. Невозможно открыть ключ Software\\Velmaro\\Tovirex.", CLog::kError);
            prompts_.Message("Ошибка реестра!", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
            if (roots.error == Error::KeyAccessDenied)
                log_.Write("Ошибка реестра. Доступ запрещен.", CLog::kError);
            return false;
        }
        if (roots.error == Error::NoHomeDir1) {
            log_.Write("Ошибка реестра. Невозможно открыть ключ HomeDir1.", CLog::kError);
            return false;
        }
        RegisterRoots(roots.roots);
    } else {
        // A root whose listing fails registers nothing and is passed over.
        archive_.reader =
            std::make_unique<ArchiveReader>(std::make_shared<RemoteArchiveAccess>(archive_.server));
        // Passes a copy: the list stays for another InitSystem until SetupNetwork clears it.
        RegisterRoots(archive_.remoteRoots);
    }
    return true;
}

bool CStorage::InitSystem(int boards, int ports, std::vector<std::string> roots) {
    BeginInit(boards, ports, ArchiveMode::Local);
    archive_.reader = std::make_unique<ArchiveReader>(std::make_shared<LocalArchiveAccess>());
    RegisterRoots(std::move(roots));
    return true;
}

// Needs the new reader in place. Day folders beyond the reader's limit are logged and left out,
// and the start goes on.
void CStorage::RegisterRoots(std::vector<std::string> roots) {
    ArchiveReader& reader = *archive_.reader;
    reader.SetRoots(std::move(roots));
    if (reader.DroppedDayFolders() > 0) {
        log_.Write("[-] InitSystem: папок дней больше " + std::to_string(ArchiveReader::kMaxDayFolders) +
                       ", не учтено " + std::to_string(reader.DroppedDayFolders()),
                   CLog::kError);
    }
    if (!reader.DayFolders().empty()) archive_.SetCurrentDayFolder(reader.DayFolders().front().path);
}

void CStorage::SetupNetwork(const std::string& server, bool caching, const std::string& cacheBase,
                            int option) {
    // The frame-map and caching threads read the server and the cache settings: a stop does not
    // wait for them.
    WaitForWorkers();
    // The list belongs to the previous server, so AddRemoteRoot has to be called after this
    // method, not before it.
    archive_.remoteRoots.clear();
    // Keeps at most 19 characters; a dotted IPv4 address has no more than 15 and passes whole.
    archive_.server = server.substr(0, 19);
    archive_.caching = caching;
    archive_.networkOption = option;
    // Emptied even when caching is off, so that no folder of the previous server remains set.
    archive_.cacheFolder.clear();
    if (!caching) return;
    archive_.cacheFolder = SlotCache::ServerFolder(cacheBase, archive_.server);
    platform::MakeFolder(cacheBase);
    platform::MakeFolder(archive::JoinPath(cacheBase, "Temp"));
    platform::MakeFolder(archive_.cacheFolder);
}

// A root past kMaxRemoteRoots is dropped without notice. The others are read at the next network
// InitSystem.
void CStorage::AddRemoteRoot(const std::string& path) {
    if (archive_.remoteRoots.size() < static_cast<std::size_t>(kMaxRemoteRoots))
        archive_.remoteRoots.push_back(path);
}

// Uses the reader, so InitSystem must come first. Returns whether the date has a folder.
bool CStorage::SelectDate(const std::string& date) {
    // The threads that read the date's folders end first (a caching thread outlives a stop).
    WaitForWorkers();
    // Rows are built again for the cameras the new day shows: none of the previous day may stay.
    archive_.ClearPresence();
    ArchiveReader& reader = *archive_.reader;
    const bool found = reader.SelectDate(date);
    archive_.SetCurrentDayFolder(found ? reader.DateFolders().front()->path : std::string());
    // Stored even when no folder was found: the date is then current with an empty day folder
    // path.
    archive_.date = archive_.shownDate = date;
    if (reader.DroppedDateFolders() > 0) {
        log_.Write("[-] SelectDate: папок даты " + date + " больше " +
                       std::to_string(ArchiveReader::kMaxFoldersPerDate) + ", не учтено " +
                       std::to_string(reader.DroppedDateFolders()),
                   CLog::kError);
    }
    if (archive_.mode == ArchiveMode::Network && archive_.caching && !archive_.cacheFolder.empty()) {
        const std::string folder = archive::JoinPath(archive_.cacheFolder, date);
        platform::MakeFolder(folder);
        archive_.SetDateCacheFolder(folder);
    }
    return found;
}

// The row is stored even when it is all zeros; the result tells whether some slot is set.
bool CStorage::BuildSlotPresence(int camera) {
    if (!ValidCamera(camera)) return false;
    const auto row = archive_.reader->SlotPresence(camera);
    SetSlotPresence(camera, row);
    return std::any_of(row.begin(), row.end(), [](std::uint8_t v) { return v != 0; });
}

void CStorage::SetSlotPresence(int camera, const std::array<std::uint8_t, kSlots>& row) {
    archive_.SetPresence(camera, row);
}

// A presence entry is the folder's index plus one, and 0 means no recording: an entry of 3 gives
// folder 2. Cameras are tried in ascending order and the first shown one with an entry decides.
// The result is -1 when none has one or the slot is out of range.
int CStorage::FolderOfSlot(int slot) const {
    if (slot < 0 || slot >= kSlots) return -1;
    for (int c = 0; c < kCameras; ++c) {
        const std::uint8_t entry = archive_.Presence(c, slot);
        if (IsCameraShown(c) && entry != 0) return entry - 1;
    }
    return -1;
}

int CStorage::RootCount() const {
    return static_cast<int>(archive_.reader->Roots().size());
}

std::string CStorage::RootAt(int i) const {
    return i >= 0 && i < RootCount() ? archive_.reader->Roots()[Index(i)] : std::string();
}

int CStorage::DayFolderCount() const {
    return static_cast<int>(archive_.reader->DayFolders().size());
}

std::string CStorage::DayFolderAt(int i) const {
    return i >= 0 && i < DayFolderCount() ? archive_.reader->DayFolders()[Index(i)].name : std::string();
}

// Indexes the same list as DayFolderAt, so one `i` gives the name and the path of the same folder.
std::string CStorage::DayFolderPathAt(int i) const {
    return i >= 0 && i < DayFolderCount() ? archive_.reader->DayFolders()[Index(i)].path : std::string();
}

}  // namespace tovira
