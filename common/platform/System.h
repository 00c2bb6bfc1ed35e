#pragma once
// Clock, disk and folder helpers.

#include <cstdint>
#include <optional>
#include <string>

namespace tovira::platform {

struct LocalTime {
    int year, month, day, hour, minute, second;
};
LocalTime Now();

// Free bytes available to this user on the disk that holds `path`.
std::optional<std::uint64_t> FreeDiskBytes(const std::string& path);

// Creates one folder; an existing folder is not an error.
bool MakeFolder(const std::string& path);

// True when the file descriptor is a terminal.
bool IsTerminal(int fd);

// Sets what a GUI application without a display needs: the offscreen platform unless another
// is chosen, and a private runtime folder when the session has none.
void PrepareOffscreenGui();

// What a process ending at once (ExitProcessNow) runs first: the logs write out the lines they
// still hold. One hook; a later one replaces it.
void SetBeforeExitNow(void (*hook)());
void RunBeforeExitNow();

}  // namespace tovira::platform
