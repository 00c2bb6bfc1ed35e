/*
 * Answers a client's questions about the archive over one stream, as one-byte commands followed by
 * their arguments. 'd' starts a search that stays open in find_ and 'e' steps through it, while
 * 'g', 'h' and 'i' each send a table of ones and zeros and leave that search alone. Each path
 * received goes through guard_ before its folder is listed; one that guard_ turns down gives "not
 * found" or an all-zero table, and the session goes on. A handler returns false to end the
 * session.
 */
#include "DirSession.h"

#include "ArchiveFormat.h"
#include "Cp1251.h"

namespace tovira::kalmor {
namespace {

constexpr std::int32_t kNotFound = -1;
constexpr std::int32_t kSearchHandle = 1;
constexpr std::uint32_t kAttributeFile = wire::kAttributeArchive;

}  // namespace

void DirSession::Serve() {
    std::uint8_t command = 0;
    while (stream_.ReceiveExact({&command, 1}, ByteStream::Wait::NextRequest)) {
        if (!Handle(command)) break;
    }
    // Reached however the session ends, so a search the client left unfinished is closed too.
    find_.Close();
}

bool DirSession::Handle(std::uint8_t command) {
    switch (command) {
        case 'd':
            return FindFirst();
        case 'e':
            return FindNext();
        case 'f':
            // Ends the session without a reply.
            return false;
        case 'g':
            return SlotPresence();
        case 'h':
            return CamerasOfSlot();
        case 'i':
            return CamerasWithRecordings();
        default:
            return true;  // not a command: skipped, the next byte may be one
    }
}

bool DirSession::ReceivePath(std::string& path) {
    std::int32_t length = 0;
    if (!stream_.ReceiveInt32(length, ByteStream::Wait::RestOfRequest)) return false;
    // Checked before the length becomes a size: a negative one would turn huge, and one too long
    // would run past the buffer. The session must end here, because unread path bytes would
    // otherwise be taken for commands.
    if (length < 1 || length > static_cast<std::int32_t>(wire::kMaxRequestPath)) return false;
    std::array<std::uint8_t, wire::kMaxRequestPath> bytes{};
    const std::span<std::uint8_t> part(bytes.data(), static_cast<std::size_t>(length));
    if (!stream_.ReceiveExact(part, ByteStream::Wait::RestOfRequest)) return false;
    path = wire::FieldText(part);
    return true;
}

// With `current` true the entry find_ already stands on is tested first, as needed after First;
// otherwise it steps before testing. If a listing at the root begins "..", "a", then Advance(true)
// stops on "a" and the next Advance(false) starts with the entry after it.
bool DirSession::Advance(bool current) {
    for (bool more = current || find_.Next(); more; more = find_.Next()) {
        const platform::FindEntry& entry = find_.Entry();
        // The root's ".." describes a folder outside the archive.
        if (entry.name == ".." && searchAtRoot_) continue;
        if (!Cp1251::FromUtf8(entry.name)) continue;  // a name clients could not ask for again
        if (guard_.EntryStaysInside(searchFolder_, entry.name)) return true;
    }
    return false;
}

// Sends the number and then an entry for every result. A hit encodes the entry find_ stands on,
// while 0, the end of a search, repeats the entry sent last.
bool DirSession::SendEntry(std::int32_t result) {
    if (result != kNotFound && result != 0) {
        const platform::FindEntry& e = find_.Entry();
        wire::DirEntry entry;
        entry.attributes = e.isFolder ? wire::kAttributeFolder : kAttributeFile;
        entry.creationTime = wire::FileTimeFromUnix(e.changeSec, e.changeNsec);
        entry.accessTime = wire::FileTimeFromUnix(e.accessSec, e.accessNsec);
        entry.writeTime = wire::FileTimeFromUnix(e.writeSec, e.writeNsec);
        entry.size = e.size;
        // The fallback is not expected to apply, since Advance stops only on names that convert.
        entry.name = Cp1251::FromUtf8(e.name).value_or(std::string());
        lastEntry_ = wire::EncodeDirEntry(entry);
    } else if (result == kNotFound) {
        // Cleared so that an 'e' after a failed search does not repeat an entry from an earlier
        // one.
        lastEntry_ = {};
    }
    return stream_.SendInt32(result, true) && stream_.Send(lastEntry_);
}

bool DirSession::FindFirst() {
    std::string pattern;
    if (!ReceivePath(pattern)) return false;
    find_.Close();
    // Reset before the new path is judged, so a search that fails to start leaves nothing for
    // FindNext to continue.
    searching_ = false;
    const platform::SearchPattern split = platform::SplitPattern(PathGuard::LocalForm(pattern));
    if (const auto folder = guard_.LocalFolder(split.folder)) {
        searchFolder_ = *folder;
        searchAtRoot_ = guard_.IsRoot(*folder);
        // First may land on an entry that must not be shown, hence Advance(true). When no entry
        // passes, the answer is the same as for a missing folder.
        searching_ = find_.First(searchFolder_ + "/" + split.pattern) && Advance(true);
    }
    if (!searching_) find_.Close();
    return SendEntry(searching_ ? kSearchHandle : kNotFound);
}

bool DirSession::FindNext() {
    // Once false it stays false: after the last entry each further 'e' answers 0 without touching
    // find_.
    searching_ = searching_ && Advance(false);
    return SendEntry(searching_ ? 1 : 0);
}

bool DirSession::HoldsEntry(const std::string& folder, const std::string& name) const {
    // A search of its own, so that find_ keeps its place for the client's next 'e'.
    platform::FindFile find;
    for (bool more = find.First(folder + "/" + name); more; more = find.Next()) {
        if (guard_.EntryStaysInside(folder, find.Entry().name)) return true;
    }
    return false;
}

std::optional<std::string> DirSession::CameraFolder(const std::string& dayFolder, int camera) const {
    return guard_.LocalFolder(archive::CameraFolder(dayFolder, camera));
}

bool DirSession::SlotPresence() {
    std::string path;
    if (!ReceivePath(path)) return false;
    std::array<std::uint8_t, archive::kSlotsPerDay> table{};
    // One listing answers all 720 names.
    if (const auto folder = guard_.Folder(path)) {
        platform::FindFile find;
        for (bool more = find.First(*folder + "/*.vid"); more; more = find.Next()) {
            const platform::FindEntry& entry = find.Entry();
            const auto slot = archive::SlotOfFileName(entry.name, "vid");
            if (slot && !entry.isFolder && guard_.EntryStaysInside(*folder, entry.name)) {
                // The slot indexes the table unchecked, so SlotOfFileName has to return values
                // from 0 to kSlotsPerDay - 1.
                table[static_cast<std::size_t>(*slot)] = 1;
            }
        }
    }
    return stream_.Send(table);
}

bool DirSession::CamerasOfSlot() {
    std::string path;
    std::int32_t slot = 0;
    if (!ReceivePath(path) || !stream_.ReceiveInt32(slot, ByteStream::Wait::RestOfRequest)) return false;
    std::array<std::uint8_t, archive::kCameras> table{};
    if (const auto day = guard_.Folder(path)) {
        // The number needs no range check because it only forms a file name: 37 gives "37.idx",
        // and a slot that does not exist simply finds no file.
        const std::string name = std::to_string(slot) + ".idx";
        for (int c = 0; c < archive::kCameras; ++c) {
            const auto camera = CameraFolder(*day, c);
            table[static_cast<std::size_t>(c)] = camera && HoldsEntry(*camera, name) ? 1 : 0;
        }
    }
    return stream_.Send(table);
}

bool DirSession::CamerasWithRecordings() {
    std::string path;
    if (!ReceivePath(path)) return false;
    std::array<std::uint8_t, archive::kCameras> table{};
    if (const auto day = guard_.Folder(path)) {
        for (int c = 0; c < archive::kCameras; ++c) {
            const auto camera = CameraFolder(*day, c);
            // Leaves the camera's zero in place.
            if (!camera) continue;
            // Any entry that is not a folder counts; the listing stops at the first. The entry's
            // own type answers for plain files and folders, so only links cost a stat.
            bool holdsFile = false;
            platform::VisitFolder(*camera, [&](const platform::FolderItem& item) {
                holdsFile = !item.isFolder &&
                            (!item.isLink || guard_.EntryStaysInside(*camera, std::string(item.name)));
                // Returning false stops the listing. Each item overwrites holdsFile, but nothing
                // follows the first hit: folder, folder, file gives false, false, true and ends
                // there.
                return !holdsFile;
            });
            table[static_cast<std::size_t>(c)] = holdsFile ? 1 : 0;
        }
    }
    return stream_.Send(table);
}

}  // namespace tovira::kalmor
