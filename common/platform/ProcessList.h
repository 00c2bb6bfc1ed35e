#pragma once
// The running processes as the kernel lists them under /proc: a folder named by each process id,
// with an `exe` link to its executable.

#include <string>

namespace tovira::platform {

// The file name of the executable an `exe` link points to; a replaced file's link ends in
// " (deleted)", which is not part of the name. Empty when the link cannot be read.
std::string ExecutableName(const std::string& exeLink);
// The file name of this process's executable.
std::string OwnExecutableName();
// The processes listed in `procRoot` whose executable has the file name `name` (compared
// exactly). Processes of other users whose executable cannot be read are not counted.
int CountProcessesNamed(const std::string& name, const std::string& procRoot = "/proc");

}  // namespace tovira::platform
