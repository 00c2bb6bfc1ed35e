#pragma once
// tovira-archive verify-export: whether an export folder is exactly what its signed manifest
// says, and, given the archive, whether the archive files it names still hold those bytes.

#include <set>
#include <string>

#include "Args.h"

namespace tovira::tool {

inline const std::set<std::string> kVerifyExportOptions = {"key"};

extern const char* const kVerifyExportHelp;

int RunVerifyExport(const Args& args);

}  // namespace tovira::tool
