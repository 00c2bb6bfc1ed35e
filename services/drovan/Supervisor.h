#pragma once
// The supervisor loop: restarts the recorder kernel, then every 300 ms acts on the request words
// that other programs write into the shared key, and acknowledges each by overwriting it.
//
//   Run          "observer"  start the viewer on the desktop, wait 1 s, ack "0"
//                "adm"       ack "_adm", start the administration program on the desktop
//   KernelState  "Stop"      ack "__", end the kernel
//                "Start"     ack "Run", start the kernel, and the viewer 1 s later when
//                            "started.obs" is in the home folder
//
// An acknowledgement that cannot be written because another program holds the key's lock is
// written at a later poll instead, without acting on the request again.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Home.h"
#include "platform/Events.h"
#include "platform/ProcessControl.h"

namespace tovira::drovan {

struct Timing {
    static constexpr std::chrono::milliseconds kPoll{300};
    static constexpr std::chrono::milliseconds kViewerWait{1000};
};

class CSupervisor {
  public:
    using Reporter = std::function<void(const std::string&)>;
    // `stop` ends the loop at its next wait; `report` takes the service's log lines.
    CSupervisor(platform::ManualResetEvent& stop, Reporter report)
        : stop_(stop), report_(std::move(report)) {}
    CSupervisor(const CSupervisor&) = delete;
    CSupervisor& operator=(const CSupervisor&) = delete;

    void Run();

  private:
    enum class Start { Desktop, Kernel, Plain };
    // One round of requests; false when the stop came during one of its waits.
    bool Poll();
    void StartProgram(std::string_view name, Start how);
    // Reads a request value; one that cannot be read keeps the word read before. True when the
    // word is a request to act on: not one acted on already whose acknowledgement is still due.
    bool Read(std::string_view name, std::string& word);
    void Acknowledge(std::string_view name, std::string_view ack, std::string& word);
    void ReapEnded();

    struct Due {
        std::string request, ack;
    };

    platform::ManualResetEvent& stop_;
    Reporter report_;
    std::map<std::string, Due, std::less<>> due_;  // by value name
    bool lockReported_ = false;                    // since the last write that went through
    Home home_;
    std::vector<std::string> ownEnvironment_, desktopEnvironment_;
    std::string run_, kernelState_;             // the words last read
    std::vector<platform::ProcessId> started_;  // not yet collected
};

}  // namespace tovira::drovan
