#pragma once
// A temporary world for one drovan process: settings, unit folder, and a home folder of stand-ins
// for the recorder's programs. Each stand-in appends one line to a log when it starts (its name,
// PID, time, arguments, DISPLAY, and the request words it finds in the key); the kernel's also
// writes its PID into "kernel.pid" and waits, the others end at once. Whatever the test's outcome,
// drovan is stopped and every stand-in still running from this world's home is ended, by PID.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace drovantest {

using namespace std::chrono_literals;

constexpr auto kDeadline = 20s;

// Polls `condition` until it holds; false when `timeout` passed first.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kDeadline);

// One start of a stand-in, from its log line.
struct Start {
    std::string program;
    pid_t pid = -1;
    double time = 0;  // seconds
    std::string args, display, run, kernelState;
};

struct World {
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    tovira::test::TempDir temp;
    std::string registry, units, home, log, fifo;
    // The shared key's values before drovan starts; HomeDir and Display are set.
    std::map<std::string, std::string> values;

    std::string KeyFile() const;
    void WriteSettings() const;
    // Through the registry layer, as another program would.
    void Set(const std::string& name, const std::string& value) const;
    std::optional<std::string> Value(const std::string& name) const;

    std::vector<Start> Starts() const;
    std::vector<Start> StartsOf(const std::string& program) const;
    // The environment of drovan and of the test's own stand-ins: the test's, less the service
    // manager's variables, with this world's folders and DISPLAY=:55.
    std::vector<std::string> Environment() const;
};

// A process the test started itself: killed and collected when it goes.
class Child {
  public:
    // `extraEnv`: "NAME=value" entries added to the world's environment.
    Child(const std::string& path, const std::vector<std::string>& args, const World& world,
          const std::vector<std::string>& extraEnv = {});
    ~Child();
    Child(Child&& other) noexcept : pid_(other.pid_), status_(other.status_) { other.pid_ = -1; }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // Waits for it to end; its wait status, nullopt after `timeout`.
    std::optional<int> WaitForEnd(std::chrono::milliseconds timeout = kDeadline);

  protected:
    Child() = default;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Starts a stand-in of the world's home with the argument a recorder program gets, and waits
// until it has logged its start. `linger` keeps one that is no kernel waiting like the kernel's.
Child StartStandIn(const World& world, const std::string& program, bool linger = false);

// The world's kernel stand-in as drovan would have started it: on drovan's record of kernels, so
// that drovan may end it.
Child StartRecordedKernel(const World& world);

// Runs drovan with `args` to its end; its exit code, -1 when it did not end in time.
int RunDrovan(const World& world, const std::vector<std::string>& args);

class Drovan : public Child {
  public:
    // Registers with /RegServer, starts drovan in `folder` (default: the test's) and waits for
    // "Service started"; Started() tells whether all that happened.
    explicit Drovan(const World& world, const std::string& folder = {});
    ~Drovan();
    bool Started() const { return started_; }
    // SIGTERM; its exit code, -1 when it had to be killed.
    int Stop();
    const std::string& Output() const { return output_; }
    // Reads drovan's output until it holds `text` or `timeout` passed (0: what has come so far);
    // true when it does.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = kDeadline);

  private:
    int output_fd_ = -1;
    std::string output_;
    bool started_ = false;
};

// True when `pid` has ended, whether or not it has been collected.
bool Ended(pid_t pid);
// True when no process `pid` is left, not even one waiting to be collected.
bool Gone(pid_t pid);

}  // namespace drovantest
