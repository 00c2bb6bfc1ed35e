/*
 * Looks up settings in the shared registry key and builds absolute paths from the home folder. A
 * key that cannot be opened and a value that cannot be read both come back as an empty string, so
 * callers cannot tell a failure from an empty setting.
 */
#include "Home.h"

#include <filesystem>

#include "Registry.h"

namespace tovira::drovan {
namespace {

constexpr std::size_t kValueBuffer = 100;
constexpr std::string_view kDefaultDisplay = ":0";

std::string Setting(std::string_view name) {
    CRegistry key;
    std::string value;
    if (key.Open(CRegistry::kSharedKey) != CRegistry::Status::Ok ||
        key.Query(name, kValueBuffer, value) != CRegistry::Status::Ok) {
        value.clear();
    }
    return value;
}

}  // namespace

std::string Home::File(std::string_view name) const {
    std::string path(name);
    // "/opt/rec" and "/opt/rec/" both give "/opt/rec/kernel.pid" for "kernel.pid".
    if (!folder.empty()) {
        const char last = folder.back();
        path = (last == '/' || last == '\\' ? folder : folder + "/") + path;
    }
    // Made absolute once, so that a program's path is the same whatever folder asks about it later.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

Home ReadHome() {
    return Home{Setting("HomeDir")};
}

std::string ReadDisplay() {
    const std::string display = Setting("Display");
    return display.empty() ? std::string(kDefaultDisplay) : display;
}

}  // namespace tovira::drovan
