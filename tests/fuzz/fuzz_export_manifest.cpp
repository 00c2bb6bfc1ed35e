// An export's manifest.json, export.pub and manifest.sig from arbitrary bytes: whatever the
// manifest parser accepts it writes back to the same manifest, with every name and path safe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ExportManifest.h"
#include "signing/ExportSigning.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto key = tovira::signing::ParsePublicKey(text))
        (void)tovira::signing::Verify(*key, text, text);
    std::string error;
    const auto manifest = tovira::ExportManifest::Parse(text, error);
    if (!manifest) return 0;
    const std::string written = manifest->ToJson();
    const auto again = tovira::ExportManifest::Parse(written, error);
    if (!again || again->ToJson() != written) __builtin_trap();
    for (const auto& camera : manifest->cameras) {
        if (camera.file.find('/') != std::string::npos || camera.file == "..") __builtin_trap();
        for (const auto& source : camera.sources) {
            const std::string wrapped = "/" + source.path + "/";
            if (source.path.front() == '/' || wrapped.find("/../") != std::string::npos ||
                wrapped.find("//") != std::string::npos) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
