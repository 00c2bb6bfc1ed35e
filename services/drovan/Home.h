#pragma once
// The recorder's home folder, named by HomeDir in the shared key, and the settings read with it.

#include <string>
#include <string_view>

namespace tovira::drovan {

struct Home {
    std::string folder;  // as HomeDir holds it; empty when missing: the current folder
    // The absolute path of `name` in the home folder.
    std::string File(std::string_view name) const;
};

// HomeDir, read as into a 100-byte buffer: a longer value reads as missing.
Home ReadHome();

// The X display of programs started on the interactive desktop: the Display setting, ":0" when
// missing or empty.
std::string ReadDisplay();

}  // namespace tovira::drovan
