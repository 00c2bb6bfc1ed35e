#pragma once
// The archive of a recording server, listed and tested through its directory service; files
// are read through its file service.

#include <mutex>
#include <string>

#include "net/ArchiveAccess.h"
#include "net/RemoteFind.h"

namespace tovira {

class RemoteArchiveAccess final : public ArchiveAccess {
  public:
    // `server`: the server's dotted IPv4 address.
    explicit RemoteArchiveAccess(std::string server) : server_(std::move(server)) {}

    const std::string& Server() const { return server_; }

    bool IsRemote() const override { return true; }
    // A root with '\' and no '/' is a path of a Windows server.
    char SeparatorFor(const std::string& root) const override;
    // Empty when the folder is missing or the listing broke off: a part of a listing would pass
    // for the whole folder.
    std::vector<ListedEntry> List(const std::string& pathPattern) override;
    // All zero when the query failed.
    SlotTable SlotPresence(const std::string& cameraFolder) override;
    // The service's rule: a camera folder that holds any file. All zero when the query failed.
    CameraTable CamerasPresent(const std::string& dayFolder) override;
    void Prepare(CRemoteFile& file) const override { file.SetSource(FileSource::Server(server_)); }

    // A listing stops here even when the service keeps answering "one more".
    static constexpr std::size_t kMaxListed = 100'000;

  private:
    // Runs `query` on a connection, connecting when there is none; a connection the server has
    // dropped since the last query gets one new try.
    template <typename Query>
    bool WithConnection(Query query);

    const std::string server_;
    std::mutex mutex_;  // one query at a time on the shared connection
    CRemoteFind find_;  // guarded by mutex_
};

}  // namespace tovira
