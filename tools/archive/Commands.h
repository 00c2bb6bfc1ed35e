#pragma once
// The commands of tovira-archive.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Args.h"

namespace tovira::tool {

// A failure to report in one line with exit status 1.
struct Failure {
    std::string message;
};

struct Command {
    const char* name;
    const char* summary;
    const char* help;
    std::set<std::string> valued;
    std::set<std::string> flags;
    std::function<int(const Args&)> run;
    bool needsFonts = false;  // draws text into pictures
};

const std::vector<Command>& Commands();

}  // namespace tovira::tool
