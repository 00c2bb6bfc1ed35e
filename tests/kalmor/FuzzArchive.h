#pragma once
// The small archive the directory and file fuzz targets serve, at a fixed path that a
// dictionary can name (kalmor.dict): a day with two cameras, a file link and a folder link out.

#include <filesystem>
#include <fstream>
#include <string>

namespace kalmorfuzz {

inline const std::string kRoot = "/tmp/kalmor-fuzz-archive/arc";

inline void MakeArchive() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string day = kRoot + "/15-01-2026";
    fs::create_directories(day + "/cam0", ec);
    fs::create_directories(day + "/cam1/sub", ec);
    fs::create_directories("/tmp/kalmor-fuzz-archive/outside", ec);
    for (const std::string& name : {day + "/cam0/0.vid", day + "/cam0/0.idx", day + "/cam0/719.vid",
                                    std::string("/tmp/kalmor-fuzz-archive/outside/secret")}) {
        std::ofstream(name, std::ios::binary) << std::string(20000 + name.size(), 'x');
    }
    fs::create_directory_symlink("/tmp/kalmor-fuzz-archive/outside", kRoot + "/link", ec);
    fs::create_symlink("/tmp/kalmor-fuzz-archive/outside/secret", kRoot + "/filelink", ec);
}

}  // namespace kalmorfuzz
