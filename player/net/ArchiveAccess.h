#pragma once
// Where archive folders are listed and tested: this machine's disks, or a server's directory
// service. Files themselves are read through CRemoteFile, which each access prepares.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "net/RemoteFile.h"

namespace tovira {

struct ListedEntry {
    std::string name;
    bool isFolder = false;
    std::uint64_t size = 0;
};

class ArchiveAccess {
  public:
    using SlotTable = std::array<std::uint8_t, archive::kSlotsPerDay>;
    using CameraTable = std::array<std::uint8_t, archive::kCameras>;

    virtual ~ArchiveAccess() = default;
    virtual bool IsRemote() const = 0;
    // The separator of paths below `root`: a server's root with '\' and no '/' is a Windows path.
    virtual char SeparatorFor(const std::string& root) const = 0;
    // Entries matching "folder<sep>pattern", "." and ".." first when they match; empty when the
    // folder is missing or cannot be listed.
    virtual std::vector<ListedEntry> List(const std::string& pathPattern) = 0;
    // Byte s is 1 when the camera folder holds s.vid.
    virtual SlotTable SlotPresence(const std::string& cameraFolder) = 0;
    // Byte c is 1 when camera c recorded in the day folder.
    virtual CameraTable CamerasPresent(const std::string& dayFolder) = 0;
    // Points `file` at this access's source; open it afterwards.
    virtual void Prepare(CRemoteFile& file) const = 0;
};

// This machine's disks.
class LocalArchiveAccess final : public ArchiveAccess {
  public:
    bool IsRemote() const override { return false; }
    char SeparatorFor(const std::string&) const override { return '/'; }
    std::vector<ListedEntry> List(const std::string& pathPattern) override;
    SlotTable SlotPresence(const std::string& cameraFolder) override;
    // A camera recorded when at least one file of its folder matches "*.vid".
    CameraTable CamerasPresent(const std::string& dayFolder) override;
    void Prepare(CRemoteFile& file) const override { file.SetSource(FileSource::Disk()); }
};

}  // namespace tovira
