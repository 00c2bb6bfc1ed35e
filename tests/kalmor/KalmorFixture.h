#pragma once
// A temporary world for one kalmor process (settings, home folder, archive, unit folder), the
// process itself, stopped by its PID whatever the test's outcome, and raw clients of its three
// ports on loopback.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Wire.h"
#include "platform/Socket.h"

namespace kalmortest {

using tovira::platform::IPv4;
using Bytes = std::vector<std::uint8_t>;

constexpr IPv4 kLocalhost = 0x7F000001;
// A peer that must look like another machine binds its socket here.
constexpr IPv4 kOtherPeer = 0x7F000002;

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

std::uint16_t FreePort();
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
Bytes ReadFile(const std::string& path);
// Windows-1251 bytes of a UTF-8 text.
Bytes Cp(const std::string& utf8);
std::string CpText(const std::string& utf8);
// A file's worth of bytes that differ from one offset to the next.
Bytes Pattern(std::size_t size, unsigned seed = 0);

// One file.cfg record, laid out byte by byte; the bytes the service does not read are not zero.
Bytes UserRecord(const std::string& user, const std::string& password,
                 const std::vector<std::string>& admitted);

struct World {
    World();
    TempDir temp;
    std::string registry, home, units, root;
    std::uint16_t portAuth, portDir, portFile;
    // The shared key's values, written by WriteSettings; the ports and addresses are set.
    std::map<std::string, std::string> values;

    void WriteSettings() const;
    void WriteUsers(const std::vector<Bytes>& records) const;
    std::string KeyFile(const std::string& key) const;
    // The text of the service's one log file (Windows-1251 bytes).
    std::string LogText() const;
    // The log once it holds `text` (Windows-1251), or as it is when `timeout` passes first.
    std::string LogTextOnceItHolds(const std::string& text,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Environment of a kalmor run: this process's, less the service manager's variables, plus these.
    std::vector<std::string> Environment(const std::map<std::string, std::string>& extra = {}) const;
};

std::string KalmorBinary();

// Runs kalmor with `args` to its end; its exit code, or -1 when it did not end in time.
int RunKalmor(const World& world, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extraEnv = {});

class KalmorProcess {
  public:
    KalmorProcess(const World& world, const std::map<std::string, std::string>& extraEnv = {});
    ~KalmorProcess();
    KalmorProcess(const KalmorProcess&) = delete;
    KalmorProcess& operator=(const KalmorProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads its standard output until `text` has appeared; false after `timeout`.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    const std::string& Output() const { return output_; }
    bool Alive();
    // SIGTERM, then SIGKILL when it has not ended within `grace`; its exit code, -1 when killed.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // Waits for it to end by itself; its exit code, or nullopt.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    // Resident and total size in kB, and its thread count, from /proc.
    long ResidentKb() const;
    long VirtualKb() const;
    int Threads() const;
    int OpenDescriptors() const;

  private:
    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::string output_;
    std::optional<int> exit_;
};

// Starts kalmor (registered once with -RegServer) and waits until it serves.
std::unique_ptr<KalmorProcess> StartKalmor(const World& world,
                                           const std::map<std::string, std::string>& extraEnv = {});

// The benchmarks' server: kalmor serving `archive` to user "operator" (password "s3cret") from
// 127.0.0.1, with this process's registry pointed at `world`'s; null (said on stderr) when it did
// not start or refused the login.
std::unique_ptr<KalmorProcess> ServeArchiveToOperator(World& world, const std::string& archive);

class Client {
  public:
    // Connects to 127.0.0.1:`port` from `from` (any loopback address).
    explicit Client(std::uint16_t port, IPv4 from = kLocalhost);
    bool Connected() const { return connected_; }
    bool Send(const Bytes& bytes);
    bool Send(const void* data, std::size_t size);
    bool ReceiveExact(void* buffer, std::size_t size);
    // Everything until the peer closes (or 5 s pass).
    Bytes ReceiveToEnd();
    // True when the peer closes without sending anything more within `timeout`.
    bool ClosedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    tovira::platform::Socket& Socket() { return socket_; }

  private:
    tovira::platform::Socket socket_;
    bool connected_ = false;
};

// The authorization exchange on raw bytes: the whole reply (empty when none came).
Bytes AuthorizeRaw(std::uint16_t port, const std::string& user, const std::string& password,
                   IPv4 from = kLocalhost);
// The count of the reply; INT32_MIN when no whole reply came.
std::int32_t Authorize(std::uint16_t port, const std::string& user, const std::string& password,
                       IPv4 from = kLocalhost);

class FileClient : public Client {
  public:
    using Client::Client;
    bool Request(std::uint8_t command, std::int32_t modeOrOrigin, std::int32_t countOrOffset,
                 const std::string& path = {});
    // The open answer; INT32_MIN when none came.
    std::int32_t Open(const std::string& path, std::int32_t mode = 0x40);
    // The data of a read reply; nullopt when the reply did not come whole.
    std::optional<Bytes> Read(std::uint32_t count);
    bool Seek(std::int32_t offset, std::int32_t origin);
    std::int32_t Length();
    std::int32_t Int32();
};

class DirClient : public Client {
  public:
    using Client::Client;
    bool SendPathRequest(char command, const std::string& path);
    // The find result or flag with its entry; nullopt when the reply did not come whole.
    std::optional<std::pair<std::int32_t, tovira::wire::DirEntry>> FindFirst(const std::string& pattern);
    std::optional<std::pair<std::int32_t, tovira::wire::DirEntry>> FindNext();
    std::optional<Bytes> Slots(const std::string& cameraFolder);
    std::optional<Bytes> CamerasOfSlot(const std::string& dayFolder, std::int32_t slot);
    std::optional<Bytes> CamerasWithRecordings(const std::string& dayFolder);
    std::array<std::uint8_t, tovira::wire::kDirEntrySize> lastEntryBytes{};

  private:
    std::optional<std::pair<std::int32_t, tovira::wire::DirEntry>> EntryReply();
};

}  // namespace kalmortest
