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

CStorage::CStorage(Prompts& prompts, const std::string& logBase)
    : prompts_(prompts), reader_(std::make_unique<ArchiveReader>(std::make_shared<LocalArchiveAccess>())),
      home_(logBase) {
    log_.Open(logBase, "Tovira");
    for (int c = 0; c < kCameras; ++c) {
        cameraList_[Index(c)] = -1;
        ClearMapRow(c);  // no slot mapped yet
    }
    std::lock_guard lock(cellsMutex_);
    for (int cell = 0; cell < kCells; ++cell) cellCamera_[static_cast<std::size_t>(cell)] = cell;
    grey_ = std::make_unique<std::uint8_t[]>(kPictureBytes);
    std::fill_n(grey_.get(), kPictureBytes, 0x7F);
    overlayFont_ = QFont("Arial Cyr");
    overlayFont_.setPixelSize(16);
    overlayFont_.setWeight(QFont::Bold);
}

CStorage::~CStorage() {
    // The threads use the engine to their last step: none may outlive it.
    ShutDown();
    log_.Close();
}

void CStorage::SetWnd(VideoSurface* main, TimelineListener* timeline) {
    if (!main) {
        log_.Write("Метод SetWnd. Получен пустой указатель на главное окно.", CLog::kError);
        return;
    }
    surface_ = main;
    timeline_ = timeline;
    const QSize size = main->Size();
    for (int c = 0; c < kCameras; ++c) {
        Camera& camera = cameras_[Index(c)];
        std::lock_guard lock(cameraLocks_[Index(c)]);
        // A camera not displayed yet gets its renderer when it is.
        if (!camera.picture) continue;
        camera.renderer = std::make_unique<CVideoDraw>(main, 0, 0, size.width(), size.height(), &prompts_);
        camera.renderer->SetMarkingMode(markingMode_);
    }
}

void CStorage::PrepareCamera(int camera) {
    if (!ValidCamera(camera)) return;
    Camera& cam = cameras_[Index(camera)];
    std::lock_guard lock(cameraLocks_[Index(camera)]);
    if (!cam.picture) {
        cam.picture = std::make_unique<std::uint8_t[]>(kPictureBytes);
        // Only a frame's own length is ever read back.
        cam.frame = std::make_unique_for_overwrite<std::uint8_t[]>(kFrameBufferBytes);
    }
    if (surface_ && !cam.renderer) {
        const QSize size = surface_->Size();
        cam.renderer = std::make_unique<CVideoDraw>(surface_, 0, 0, size.width(), size.height(), &prompts_);
        cam.renderer->SetMarkingMode(markingMode_);
    }
}

void CStorage::SetFullScreenWindow(VideoSurface* surface) {
    std::unique_ptr<CVideoDraw> renderer;
    if (surface) {
        const QSize size = surface->Size();
        renderer = std::make_unique<CVideoDraw>(surface, 0, 0, size.width(), size.height(), &prompts_);
        renderer->SetMarkingMode(markingMode_);
    }
    std::lock_guard lock(fullScreenMutex_);
    fullScreenSurface_ = surface;
    fullScreenRenderer_ = std::move(renderer);
    if (surface) fullScreen_ = true;
}

void CStorage::SetMarkingMode(bool on) {
    markingMode_ = on;
    for (Camera& camera : cameras_) {
        if (camera.renderer) camera.renderer->SetMarkingMode(on);
    }
    if (fullScreenRenderer_) fullScreenRenderer_->SetMarkingMode(on);
}

void CStorage::EndFullScreen() {
    solo_ = -1;
    // Waits for a playback thread in the middle of a picture for the full-screen renderer.
    std::lock_guard lock(fullScreenMutex_);
    fullScreen_ = false;
    fullScreenRenderer_.reset();
    fullScreenSurface_ = nullptr;
}

void CStorage::BeginInit(int boards, int ports, int mode) {
    // Every engine thread reads the mode and the archive source that are about to be replaced.
    WaitForWorkers();
    mode_ = static_cast<std::int16_t>(mode == kNetwork ? kNetwork : kLocal);
    log_.Write("Система проинициализирована для " + std::to_string(boards) + " плат. Количество портов " +
                   std::to_string(ports),
               CLog::kProgress);
    boards_ = boards;
    ports_ = ports;
    SetCurrentDayFolder({});
}

bool CStorage::InitSystem(int boards, int ports, int mode) {
    BeginInit(boards, ports, mode);
    if (mode_ == kLocal) {
        reader_ = std::make_unique<ArchiveReader>(std::make_shared<LocalArchiveAccess>());
        const archive::RootsResult roots = archive::ReadArchiveRoots();
        using Error = archive::RootsResult::Error;
        if (roots.error == Error::KeyMissing || roots.error == Error::KeyAccessDenied) {
            log_.Write("Ошибка реестра. Невозможно открыть ключ Software\\Velmaro\\Tovirex.", CLog::kError);
            prompts_.Message("Ошибка реестра!", {}, Prompts::Buttons::Ok, Prompts::Icon::Error);
            if (roots.error == Error::KeyAccessDenied) log_.Write("Ошибка реестра. Доступ запрещен.", CLog::kError);
            return false;
        }
        if (roots.error == Error::NoHomeDir1) {
            log_.Write("Ошибка реестра. Невозможно открыть ключ HomeDir1.", CLog::kError);
            return false;
        }
        RegisterRoots(roots.roots);
    } else {
        // A root whose listing fails registers nothing and is passed over.
        reader_ = std::make_unique<ArchiveReader>(std::make_shared<RemoteArchiveAccess>(server_));
        RegisterRoots(remoteRoots_);
    }
    return true;
}

bool CStorage::InitSystem(int boards, int ports, std::vector<std::string> roots) {
    BeginInit(boards, ports, kLocal);
    reader_ = std::make_unique<ArchiveReader>(std::make_shared<LocalArchiveAccess>());
    RegisterRoots(std::move(roots));
    return true;
}

void CStorage::RegisterRoots(std::vector<std::string> roots) {
    reader_->SetRoots(std::move(roots));
    if (reader_->DroppedDayFolders() > 0) {
        log_.Write("[-] InitSystem: папок дней больше " + std::to_string(ArchiveReader::kMaxDayFolders) +
                       ", не учтено " + std::to_string(reader_->DroppedDayFolders()),
                   CLog::kError);
    }
    if (!reader_->DayFolders().empty()) SetCurrentDayFolder(reader_->DayFolders().front().path);
}

void CStorage::SetCurrentDayFolder(std::string folder) {
    std::lock_guard lock(dayFolderMutex_);
    currentDayFolder_ = std::move(folder);
}

void CStorage::SetupNetwork(const std::string& server, bool caching, const std::string& cacheBase, int option) {
    // The frame-map and caching threads read the server and the cache settings: a stop does not
    // wait for them.
    WaitForWorkers();
    remoteRoots_.clear();
    server_ = server.substr(0, 19);
    caching_ = caching;
    networkOption_ = option;
    cacheFolder_.clear();
    if (!caching) return;
    cacheFolder_ = SlotCache::ServerFolder(cacheBase, server_);
    platform::MakeFolder(cacheBase);
    platform::MakeFolder(archive::JoinPath(cacheBase, "Temp"));
    platform::MakeFolder(cacheFolder_);
}

void CStorage::AddRemoteRoot(const std::string& path) {
    if (remoteRoots_.size() < static_cast<std::size_t>(kMaxRemoteRoots)) remoteRoots_.push_back(path);
}

bool CStorage::SelectDate(const std::string& date) {
    // The threads that read the date's folders end first (a caching thread outlives a stop).
    WaitForWorkers();
    // Rows are built again for the cameras the new day shows: none of the previous day may stay.
    for (auto& row : presence_) {
        for (auto& entry : row) entry.store(0, std::memory_order_relaxed);
    }
    const bool found = reader_->SelectDate(date);
    SetCurrentDayFolder(found ? reader_->DateFolders().front()->path : std::string());
    date_ = shownDate_ = date;
    if (reader_->DroppedDateFolders() > 0) {
        log_.Write("[-] SelectDate: папок даты " + date + " больше " +
                       std::to_string(ArchiveReader::kMaxFoldersPerDate) + ", не учтено " +
                       std::to_string(reader_->DroppedDateFolders()),
                   CLog::kError);
    }
    if (mode_ == kNetwork && caching_ && !cacheFolder_.empty()) {
        const std::string folder = archive::JoinPath(cacheFolder_, date);
        platform::MakeFolder(folder);
        std::lock_guard lock(dayFolderMutex_);
        dateCacheFolder_ = folder;
    }
    return found;
}

bool CStorage::BuildSlotPresence(int camera) {
    if (!ValidCamera(camera)) return false;
    const auto row = reader_->SlotPresence(camera);
    SetSlotPresence(camera, row);
    return std::any_of(row.begin(), row.end(), [](std::uint8_t v) { return v != 0; });
}

void CStorage::SetSlotPresence(int camera, const std::array<std::uint8_t, kSlots>& row) {
    if (!ValidCamera(camera)) return;
    auto& stored = presence_[Index(camera)];
    for (std::size_t s = 0; s < row.size(); ++s) stored[s].store(row[s], std::memory_order_relaxed);
}

std::uint8_t CStorage::SlotPresence(int camera, int slot) const {
    if (!ValidCamera(camera) || slot < 0 || slot >= kSlots) return 0;
    return presence_[Index(camera)][static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
}

int CStorage::FolderOfSlot(int slot) const {
    if (slot < 0 || slot >= kSlots) return -1;
    for (int c = 0; c < kCameras; ++c) {
        const std::uint8_t entry =
            presence_[Index(c)][static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
        if (IsCameraShown(c) && entry != 0) return entry - 1;
    }
    return -1;
}

int CStorage::RootCount() const { return static_cast<int>(reader_->Roots().size()); }

std::string CStorage::RootAt(int i) const {
    return i >= 0 && i < RootCount() ? reader_->Roots()[static_cast<std::size_t>(i)] : std::string();
}

int CStorage::DayFolderCount() const { return static_cast<int>(reader_->DayFolders().size()); }

std::string CStorage::DayFolderAt(int i) const {
    return i >= 0 && i < DayFolderCount() ? reader_->DayFolders()[static_cast<std::size_t>(i)].name : std::string();
}

std::string CStorage::DayFolderPathAt(int i) const {
    return i >= 0 && i < DayFolderCount() ? reader_->DayFolders()[static_cast<std::size_t>(i)].path : std::string();
}

std::string CStorage::CurrentDayFolder() const {
    std::lock_guard lock(dayFolderMutex_);
    return currentDayFolder_;
}

}  // namespace tovira
