#pragma once
// The client of a server's directory service: folder listings and the presence queries that
// test many archive file names in one exchange. One connection from Connect to Close, used by
// one thread at a time.

#include <array>
#include <cstdint>
#include <string>

#include "ArchiveFormat.h"
#include "Wire.h"
#include "platform/Socket.h"

namespace tovira {

// Registry values of the shared key that move the services to other ports (tests use free ones).
inline constexpr const char* kPortAuthValue = "PortAuth";
inline constexpr const char* kPortDirValue = "PortDir";
inline constexpr const char* kPortFileValue = "PortFile";
inline constexpr std::uint16_t kDefaultPortAuth = 55888;
inline constexpr std::uint16_t kDefaultPortDir = 52999;
inline constexpr std::uint16_t kDefaultPortFile = 53000;
// The port in the registry value `name`, or `fallback` when it is missing or not a port.
std::uint16_t ServicePort(const char* name, std::uint16_t fallback);

// Connecting to a service of a server that is switched off would otherwise take the system's
// two minutes; a server that answers no request must not hold a player thread forever. The
// service answers at once, so these only end waits on dead or hung peers.
inline constexpr int kConnectTimeoutMs = 10'000;
inline constexpr int kReplyTimeoutMs = 30'000;

// Connects `socket` to `server` (dotted address or host name) with the time-outs above.
bool ConnectService(platform::Socket& socket, const std::string& server, std::uint16_t port);

class CRemoteFind {
  public:
    using SlotTable = std::array<std::uint8_t, archive::kSlotsPerDay>;
    using CameraTable = std::array<std::uint8_t, archive::kCameras>;

    CRemoteFind() = default;
    CRemoteFind(const CRemoteFind&) = delete;
    CRemoteFind& operator=(const CRemoteFind&) = delete;
    ~CRemoteFind() { Close(); }

    // Connects to the directory service of `server`; a name that does not resolve fails.
    bool Connect(const std::string& server);
    bool IsConnected() const { return socket_.Valid(); }

    // Paths and patterns are UTF-8 and travel in Windows-1251; one that cannot (empty, longer
    // than 254 bytes, a character the code page lacks) is refused without a request. A failed
    // send or receive closes the connection. Out-parameters change only on a whole answer.

    // The first entry matching `pattern`; -1 when none matches or the exchange failed.
    std::int32_t FindFirst(const std::string& pattern, wire::DirEntry& entry);
    // Nonzero when `entry` is the next match; 0 when there are no more or the exchange failed.
    std::int32_t FindNext(wire::DirEntry& entry);
    // Byte s is 1 when the camera folder holds s.vid. False when the exchange failed.
    bool SlotPresence(const std::string& cameraFolder, SlotTable& table);
    // Byte c is 1 when camera folder c of the day folder holds a file. False when it failed.
    bool CamerasWithRecordings(const std::string& dayFolder, CameraTable& table);
    // Says goodbye to the service (when connected) and closes the connection.
    void Close();

  private:
    bool SendCommand(char command);
    bool SendPath(char command, const std::string& path);
    bool Receive(void* buffer, std::size_t count);

    platform::Socket socket_;
};

}  // namespace tovira
