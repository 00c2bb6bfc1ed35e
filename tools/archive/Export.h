#pragma once
// tovira-archive export: cameras' time ranges of a day to AVI or MP4 files, through the engine's
// export.

#include <set>
#include <string>

#include "Args.h"

namespace tovira::tool {

inline const std::set<std::string> kExportOptions = {"date",   "camera",  "range", "size",       "pause",
                                                     "format", "quality", "out",   "player-home"};

extern const char* const kExportHelp;

int RunExport(const Args& args);

// The player's home, which keeps the key that signs exports: --player-home, else the registry's
// HomeDir as the player reads it, else the player's default folder.
std::string PlayerHome(const Args& args);

}  // namespace tovira::tool
