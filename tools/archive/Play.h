#pragma once
// tovira-archive play: the playback engine driven headless, as the player drives it.

#include <set>
#include <string>
#include <vector>

#include "Args.h"

namespace tovira::tool {

// Options of play besides the archive source's.
inline const std::set<std::string> kPlayOptions = {"date", "camera", "from", "speed", "seconds", "positions"};
inline const std::set<std::string> kPlayFlags = {"backward"};

extern const char* const kPlayHelp;

int RunPlay(const Args& args);

}  // namespace tovira::tool

namespace tovira {
class CStorage;
}

namespace tovira::tool {

// What play and export share: the engine's log folder (the player's home folder), the engine set
// up from the source options as the player's start-up and connection dialog do, and the day
// loading's part (names, slot rows, shown flags) for `cameras`, or for every camera present when
// it is empty. Both throw Failure or UsageError.
std::string LogBase();
void ConfigureEngine(CStorage& storage, const Args& args);
std::vector<int> ShowCameras(CStorage& storage, std::vector<int> cameras, const std::string& date);

}  // namespace tovira::tool
