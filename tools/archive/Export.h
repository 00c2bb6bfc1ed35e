#pragma once
// tovira-archive export: cameras' time ranges of a day to AVI or MP4 files, through the engine's
// export.

#include <set>
#include <string>

#include "Args.h"

namespace tovira::tool {

inline const std::set<std::string> kExportOptions = {"date",  "camera", "range",   "size",
                                                     "pause", "format", "quality", "out"};

extern const char* const kExportHelp;

int RunExport(const Args& args);

}  // namespace tovira::tool
