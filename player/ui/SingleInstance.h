#pragma once
// The single-copy rule and "tovira.pid" in the home folder: 8 bytes, little-endian, the process
// id and the main window's id (32 bits; the X window id where there is one). The file exists
// while a copy runs; only when it exists are the running copies counted, by the file name of
// their executable.

#include <cstdint>
#include <string>

namespace tovira::ui {

class SingleInstance {
  public:
    static constexpr const char* kPidFile = "tovira.pid";

    explicit SingleInstance(std::string homeFolder) : home_(std::move(homeFolder)) {}

    std::string PidPath() const;
    bool PidFileExists() const;
    // True when "tovira.pid" exists and more than one process (this one included) runs an
    // executable of this one's file name.
    bool AnotherCopyRuns() const;
    bool WritePidFile(std::uint32_t pid, std::uint32_t window) const;
    void RemovePidFile() const;

    // The file name of this process's executable ("tovira").
    static std::string OwnExecutableName();
    // The processes whose executable has the file name `name` (compared exactly). Processes of
    // other users whose executable cannot be read are not counted.
    static int CountRunning(const std::string& name);

  private:
    std::string home_;
};

}  // namespace tovira::ui
