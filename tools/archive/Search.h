#pragma once
// tovira-archive search: when the picture changed inside an area of one camera, through the
// engine's motion search.

#include <set>
#include <string>

#include "Args.h"

namespace tovira::tool {

inline const std::set<std::string> kSearchOptions = {"date",        "camera",  "area",   "from", "to",
                                                      "sensitivity", "min-gap", "threads"};

extern const char* const kSearchHelp;

int RunSearch(const Args& args);

}  // namespace tovira::tool
