#pragma once
// The manifest an export writes beside its video files: where, when and by whom it was made,
// each camera's file with its digest, and every archive file it was made from with theirs.
// manifest.json is signed by manifest.sig with the key whose public half is export.pub.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

struct ExportSourceFile {
    std::string path;  // relative to its archive root, '/' between names
    std::uint64_t size = 0;
    std::string sha256;
};

struct ExportedCamera {
    int number = -1;
    std::string name;
    std::vector<std::pair<int, int>> ranges;       // seconds of the day asked, start and end
    std::int32_t firstFrame = -1, lastFrame = -1;  // frame numbers of the day; -1 with no frame
    int frames = 0;
    bool partial = false;
    std::string file;  // the video file's name in the export folder
    std::uint64_t size = 0;
    std::string sha256;
    std::vector<ExportSourceFile> sources;
};

struct ExportManifest {
    static constexpr const char* kFormat = "tovira-export/1";
    static constexpr const char* kManifestName = "manifest.json";
    static constexpr const char* kSignatureName = "manifest.sig";
    static constexpr const char* kPublicKeyName = "export.pub";
    static constexpr std::size_t kMaxBytes = 16u << 20;

    std::string program, version;
    std::string exportedUtc, exportedLocal;  // ISO 8601
    std::string computer, user;
    std::vector<std::string> roots;         // local archive roots, or
    std::string serverName, serverAddress;  // the server read through
    std::string day;
    std::vector<ExportedCamera> cameras;

    std::string ToJson() const;
    // nullopt with `error` set for anything but a manifest this program writes; names and paths
    // that would leave the export folder or an archive root are refused.
    static std::optional<ExportManifest> Parse(std::string_view json, std::string& error);
};

// The program's own part of a manifest: the time now, this computer and user.
ExportManifest NewManifest(const std::string& program);

// "HH:MM:SS.FF" of a frame number of the day.
std::string FrameTimeText(std::int32_t frame);

struct SignedExport {
    bool ok = false;
    std::string fingerprint;  // of the key that signed it
    std::string error;
};
// Fills in each camera's file size and digest, then writes manifest.json, manifest.sig and
// export.pub into `folder`, signed with the key of the player's home `home`.
SignedExport WriteSignedManifest(const std::string& folder, ExportManifest manifest, const std::string& home);

}  // namespace tovira
