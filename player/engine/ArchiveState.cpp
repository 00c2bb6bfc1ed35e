// ArchiveState: the folders and presence rows of the selected date.

#include "engine/ArchiveState.h"

#include "net/ArchiveAccess.h"

namespace tovira {
namespace {

// Callers rule out negative values first; -1 would turn into a huge index.
std::size_t At(int index) {
    return static_cast<std::size_t>(index);
}
bool ValidCamera(int camera) {
    return camera >= 0 && camera < archive::kCameras;
}

}  // namespace

// Starts with local access, so that reader is never null at first use; the methods below use it
// without a check.
ArchiveState::ArchiveState()
    : reader(std::make_unique<ArchiveReader>(std::make_shared<LocalArchiveAccess>())) {}

// Returns a copy made under the lock, so the caller's string is unaffected by a later
// SetCurrentDayFolder on another thread.
std::string ArchiveState::CurrentDayFolder() const {
    std::lock_guard lock(folderMutex_);
    return currentDayFolder_;
}

void ArchiveState::SetCurrentDayFolder(std::string folder) {
    std::lock_guard lock(folderMutex_);
    currentDayFolder_ = std::move(folder);
}

std::string ArchiveState::DateCacheFolder() const {
    std::lock_guard lock(folderMutex_);
    return dateCacheFolder_;
}

void ArchiveState::SetDateCacheFolder(std::string folder) {
    std::lock_guard lock(folderMutex_);
    dateCacheFolder_ = std::move(folder);
}

bool ArchiveState::UseDateFolder(int folder) {
    const auto& folders = reader->DateFolders();
    if (folder < 0 || At(folder) >= folders.size()) return false;
    SetCurrentDayFolder(folders[At(folder)]->path);
    return true;
}

// Entries are cleared one by one with no lock over the table, so a concurrent reader may see some
// rows cleared and others not yet.
void ArchiveState::ClearPresence() {
    for (auto& row : presence_) {
        for (auto& entry : row) entry.store(0, std::memory_order_relaxed);
    }
}

// Entries follow ArchiveReader::SlotPresence: 0 for nothing recorded, else 1 + the date folder's
// index. Each store is atomic, the row as a whole is not.
void ArchiveState::SetPresence(int camera, const std::array<std::uint8_t, kSlots>& row) {
    if (!ValidCamera(camera)) return;
    auto& stored = presence_[At(camera)];
    for (std::size_t s = 0; s < row.size(); ++s) stored[s].store(row[s], std::memory_order_relaxed);
}

std::uint8_t ArchiveState::Presence(int camera, int slot) const {
    if (!ValidCamera(camera) || slot < 0 || slot >= kSlots) return 0;
    return presence_[At(camera)][At(slot)].load(std::memory_order_relaxed);
}

int ArchiveState::CameraFolderOfSlot(int camera, int slot) const {
    const int folder = Presence(camera, slot) - 1;
    // An absent slot gives 0 - 1 = -1 and passes straight through. An entry left from a longer
    // folder list, such as 3 when only two folders remain, gives 2 and is turned into -1.
    return folder < static_cast<int>(reader->DateFolders().size()) ? folder : -1;
}

std::string ArchiveState::SlotPath(int camera, int slot, SlotFile file) const {
    // The cameras of one slot may lie under different roots.
    const int at = CameraFolderOfSlot(camera, slot);
    // A slot with no known folder still gets a path, built under the current day folder, so a
    // returned path does not prove that the file exists.
    const std::string folder = at >= 0 ? reader->DateFolders()[At(at)]->path : CurrentDayFolder();
    const char separator = reader->Access().SeparatorFor(folder);
    return file == SlotFile::Video ? archive::VideoPath(folder, camera, slot, separator)
                                   : archive::IndexPath(folder, camera, slot, separator);
}

std::string ArchiveState::DateFolderPath(int folder) const {
    const auto& folders = reader->DateFolders();
    // The sign is tested before At converts the index; an index outside the list gives an empty
    // string.
    return folder >= 0 && At(folder) < folders.size() ? folders[At(folder)]->path : std::string();
}

char ArchiveState::DateFolderSeparator(int folder) const {
    const auto& folders = reader->DateFolders();
    return folder >= 0 && At(folder) < folders.size() ? reader->Separator(*folders[At(folder)]) : '/';
}

}  // namespace tovira
