#pragma once
// tovira-archive play: the playback engine driven headless, as the player drives it.

#include <set>
#include <string>

#include "Args.h"

namespace tovira::tool {

// Options of play besides the archive source's.
inline const std::set<std::string> kPlayOptions = {"date", "camera", "from", "speed", "seconds", "positions"};
inline const std::set<std::string> kPlayFlags = {"backward"};

extern const char* const kPlayHelp;

int RunPlay(const Args& args);

}  // namespace tovira::tool
