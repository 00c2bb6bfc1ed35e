#pragma once
// A stand-in for a service on 127.0.0.1: it accepts connections one after the other on a free
// port and hands each to a script. For client rules that the real service never provokes
// (replies cut off, lies about lengths); the real service has its own tests.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "Registry.h"
#include "TestSupport.h"
#include "platform/Socket.h"
#include "platform/Thread.h"

namespace tovira::test {

class FakeServer {
  public:
    using Script = std::function<void(platform::Socket&)>;

    explicit FakeServer(Script script) : script_(std::move(script)) {
        listener_ = platform::Socket::Tcp();
        if (!listener_.Listen(0x7F000001, 0, 16)) std::abort();
        port_ = listener_.LocalPort();
        thread_ = platform::Thread("fake-server", [this] { Serve(); });
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;
    ~FakeServer() { Stop(); }

    std::uint16_t Port() const { return port_; }
    int Connections() const { return connections_; }
    // Waits (at most a few seconds) until `count` connections have been taken from the backlog.
    bool WaitForConnections(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (connections_ < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return connections_ >= count;
    }
    // Ends the accept loop and the script's connection, and waits for the thread. What the
    // script recorded may be read afterwards.
    void Stop() {
        stop_ = true;
        listener_.Shutdown();  // wakes the blocked accept
        {
            std::lock_guard lock(mutex_);
            if (current_) current_->Shutdown();  // wakes a script waiting for a client that stays
        }
        thread_.Join();
    }

  private:
    void Serve() {
        while (!stop_) {
            platform::IPv4 peer = 0;
            platform::Socket connection = listener_.Accept(peer);
            if (!connection.Valid()) return;
            {
                std::lock_guard lock(mutex_);
                if (stop_) return;
                current_ = &connection;
            }
            ++connections_;
            // A client under test that hangs must not hang the server thread, and so the test.
            connection.SetReceiveTimeout(5000);
            connection.SetSendTimeout(5000);
            script_(connection);
            std::lock_guard lock(mutex_);
            current_ = nullptr;
        }
    }

    Script script_;
    platform::Socket listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    platform::Socket* current_ = nullptr;  // guarded by mutex_: the connection the script has
    platform::Thread thread_;
};

// A registry folder of the test's own with the shared key, so the clients find the ports of
// the fake services.
class TestRegistry {
  public:
    TestRegistry() { key_.Open(CRegistry::kSharedKey, true); }
    void Set(const std::string& name, const std::string& value) { key_.Set(name, value); }
    void SetPort(const char* name, std::uint16_t port) { Set(name, std::to_string(port)); }

  private:
    TempDir dir_;
    ScopedEnv env_{"TOVIREX_REGISTRY", dir_.str()};
    CRegistry key_;
};

inline void PutInt(std::string& out, std::int32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
}

inline bool SendText(platform::Socket& s, const std::string& bytes) {
    return s.SendAll(bytes.data(), bytes.size());
}

inline std::int32_t ReceiveInt(platform::Socket& s, bool& ok) {
    std::uint8_t b[4] = {};
    ok = s.ReceiveAll(b, 4);
    return static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

inline std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace tovira::test
