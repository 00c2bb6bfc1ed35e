#include "Supervisor.h"

#include <unistd.h>

#include "Kernel.h"
#include "Registry.h"
#include "platform/File.h"
#include "platform/Path.h"

namespace tovira::drovan {
namespace {

constexpr std::size_t kWordBuffer = 100;
constexpr std::string_view kRun = "Run";
constexpr std::string_view kKernelState = "KernelState";
constexpr std::string_view kViewer = "observer.exe";
constexpr std::string_view kAdministration = "adm.exe";
constexpr std::string_view kViewerMarker = "started.obs";
// The one argument the recorder's programs are started with.
constexpr std::string_view kProgramArgument = "c:\\";

std::vector<std::string> WithDisplay(std::vector<std::string> environment, const std::string& display) {
    std::erase_if(environment, [](const std::string& entry) { return entry.rfind("DISPLAY=", 0) == 0; });
    environment.push_back("DISPLAY=" + display);
    return environment;
}

}  // namespace

void CSupervisor::Run() {
    home_ = ReadHome();
    ownEnvironment_ = platform::CurrentEnvironment();
    desktopEnvironment_ = WithDisplay(ownEnvironment_, ReadDisplay());

    // A kernel left over from before is ended, and a new one started.
    EndKernel(home_);
    StartProgram(kKernelProgram, Start::Kernel);
    do {
        if (!Poll()) return;
        ReapEnded();
    } while (!stop_.Wait(Timing::kPoll));
}

bool CSupervisor::Poll() {
    const bool runRequest = Read(kRun, run_);
    if (runRequest && run_ == "observer") {
        StartProgram(kViewer, Start::Desktop);
        if (stop_.Wait(Timing::kViewerWait)) return false;
        Acknowledge(kRun, "0", run_);
    } else if (runRequest && run_ == "adm") {
        Acknowledge(kRun, "_adm", run_);
        StartProgram(kAdministration, Start::Desktop);
    }

    const bool request = Read(kKernelState, kernelState_);
    const std::string state = request ? kernelState_ : std::string();
    if (state == "Stop") {
        Acknowledge(kKernelState, "__", kernelState_);
        EndKernel(home_);
    }
    if (state == "Start") {
        Acknowledge(kKernelState, "Run", kernelState_);
        StartProgram(kKernelProgram, Start::Kernel);
        const std::string marker = home_.File(kViewerMarker);
        platform::File markerFile;
        // Not a FIFO, whose open would wait for a writer.
        if (platform::IsRegularFile(marker) && markerFile.Open(marker, platform::File::Mode::Read)) {
            if (stop_.Wait(Timing::kViewerWait)) return false;
            StartProgram(kViewer, Start::Plain);
        }
    }
    return true;
}

void CSupervisor::StartProgram(std::string_view name, Start how) {
    const std::string path = home_.File(name);
    // Started as the service's user: whoever may change the program would run as that user.
    if (const auto changeable = platform::ChangeableByOthers(path, ::geteuid())) {
        report_(path + " not started: " + *changeable + " can be changed by another user than its owner");
        return;
    }
    // The viewer that follows a kernel start gets no argument and the service's own environment.
    std::vector<std::string> argv = {path};
    if (how != Start::Plain) argv.emplace_back(kProgramArgument);
    const auto pid =
        platform::StartProgram(path, argv, how == Start::Desktop ? desktopEnvironment_ : ownEnvironment_);
    if (!pid) return;  // a program that cannot be started is left at that
    started_.push_back(*pid);
    // Only a kernel on record is ever ended by the number in "kernel.pid".
    if (how == Start::Kernel) RecordKernel(*pid);
}

bool CSupervisor::Read(std::string_view name, std::string& word) {
    CRegistry key;
    std::string value;
    if (key.Open(CRegistry::kSharedKey) == CRegistry::Status::Ok &&
        key.Query(name, kWordBuffer, value) == CRegistry::Status::Ok) {
        word = std::move(value);
    }
    const auto due = due_.find(name);
    if (due == due_.end()) return true;
    // Another word since: the acknowledgement is no longer due, and the word is a new request.
    if (word != due->second.request) {
        due_.erase(due);
        return true;
    }
    const Due pending = due->second;
    Acknowledge(name, pending.ack, word);
    return false;
}

void CSupervisor::Acknowledge(std::string_view name, std::string_view ack, std::string& word) {
    CRegistry key;
    CRegistry::Status written = key.Open(CRegistry::kSharedKey);
    if (written == CRegistry::Status::Ok) written = key.Set(name, ack);
    if (written == CRegistry::Status::Busy) {
        // The lock is another program's: the acknowledgement waits for a later poll, and the
        // request, acted on now, is not acted on again.
        due_.insert_or_assign(std::string(name), Due{word, std::string(ack)});
        if (!lockReported_) {
            report_("The registry key " + CRegistry::KeyFile(CRegistry::kSharedKey) +
                    " is locked by another program; acknowledgements are written once it is free");
        }
        lockReported_ = true;
        return;
    }
    due_.erase(std::string(name));
    // Any other failed write is left at that: the request is seen again at the next poll. A
    // written one also ends the word kept in case the value cannot be read then, so it is not
    // acted on again.
    if (written == CRegistry::Status::Ok) {
        word = ack;
        lockReported_ = false;
    }
}

void CSupervisor::ReapEnded() {
    std::erase_if(started_, [](platform::ProcessId pid) { return platform::ReapIfEnded(pid); });
}

}  // namespace tovira::drovan
