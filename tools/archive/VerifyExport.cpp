/*
 * Checks an export folder against its signed manifest and, on request, against the archive it was
 * made from. The signature is tested over the manifest's raw bytes, then the manifest is parsed
 * and drives the rest: listed files are hashed, unlisted ones are named, and source files are
 * looked up in the archive roots. Findings are printed as they turn up and only counted, so one
 * run reports as much as it can. What keeps the check from being made at all, such as no manifest
 * or no key, throws Failure instead.
 */
#include "VerifyExport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "Commands.h"
#include "Source.h"
#include "engine/ExportManifest.h"
#include "signing/ExportSigning.h"

namespace tovira::tool {

const char* const kVerifyExportHelp =
    "usage: tovira-archive verify-export DIR [--key PUB] [ROOTS]\n"
    "Checks an export folder: manifest.sig must be the signature of manifest.json by the key in\n"
    "DIR/export.pub, or by the key in PUB with --key (a key received apart from the export, which\n"
    "pins its sender), and every file the manifest lists must have its size and SHA-256. With ROOTS\n"
    "(--root DIR of a copy of the archive, or --server), every archive file the export was made from\n"
    "must still hold the bytes the manifest names; without, the archive is not looked at.\n"
    "Prints one line per finding: 'changed: FILE', 'missing: FILE', 'added: FILE' for the export's\n"
    "own files, 'source changed: PATH', 'source missing: PATH' for archive files, 'signature: ...'.\n"
    "Exit status 0 when everything holds, 1 otherwise.\n";

namespace {

// Reads in pieces of 64 KiB and gives up once the limit is passed, so a huge file costs at most
// the limit plus one piece. With a limit of 4096, a file of 4096 bytes is returned and one of 4097
// gives nullopt. An empty file that opens gives an empty string, not nullopt.
std::optional<std::string> ReadSmall(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char piece[1 << 16];
    while (in && bytes.size() <= limit) {
        in.read(piece, sizeof piece);
        bytes.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    if (bytes.size() > limit) return std::nullopt;
    return bytes;
}

class Findings {
  public:
    void Add(const std::string& line) {
        std::printf("%s\n", line.c_str());
        ++count_;
    }
    int Count() const { return count_; }

  private:
    int count_ = 0;
};

// Whether some root holds the archive file with the manifest's size and digest: 1 it does, 0 a
// file of that path differs, -1 no root has it.
int CheckSource(ArchiveReader& reader, const ExportSourceFile& source) {
    // Keeps the best answer so far. If the first root lacks the file, the second holds a different
    // one and the third a match, this goes from -1 to 0 and the function returns 1.
    int found = -1;
    for (const std::string& root : reader.Roots()) {
        const char sep = reader.Access().SeparatorFor(root);
        std::string relative = source.path;
        // The path's '/' is replaced by the separator this root's access uses, which can differ
        // from root to root.
        for (char& c : relative) c = c == '/' ? sep : c;
        CRemoteFile file;
        reader.Access().Prepare(file);
        // A file that does not open for whatever reason counts as not being in this root.
        if (!file.Open(archive::JoinPath(root, relative, sep), CRemoteFile::kModeShareReadWrite, 0)) continue;
        signing::Sha256 digest;
        const std::int64_t n = file.ReadAll(1 << 16, 8, [&](const std::uint8_t* bytes, std::size_t count) {
            digest.Add(bytes, count);
            return true;
        });
        const std::uint64_t size = digest.Size();
        // A read that fails midway counts as a difference, even though the file exists.
        if (n >= 0 && size == source.size && digest.Finish() == source.sha256) return 1;
        found = 0;
    }
    return found;
}

}  // namespace

int RunVerifyExport(const Args& args) {
    if (args.Positional().size() != 1) throw UsageError{"give exactly one export folder"};
    const std::filesystem::path dir = args.Positional().front();
    const bool withArchive = args.Has("root") || args.Has("server");
    std::unique_ptr<ArchiveReader> reader;
    // OpenSource is called only when an archive was named, because without --root it would fall
    // back to the registry's roots. Its check for stray server options is therefore repeated in
    // the else branch.
    if (withArchive) {
        try {
            reader = OpenSource(args);
        } catch (const SourceError& e) {
            throw Failure{e.message};
        }
    } else if (args.Has("user") || args.Has("password") || args.Has("cache")) {
        throw UsageError{"--user, --password and --cache belong with --server"};
    }
    if (!std::filesystem::is_directory(dir)) throw Failure{dir.string() + " is not a folder"};

    Findings findings;
    const auto json = ReadSmall(dir / ExportManifest::kManifestName, ExportManifest::kMaxBytes);
    if (!json) throw Failure{"no readable " + (dir / ExportManifest::kManifestName).string()};

    // The signature first: a manifest that does not hold is still read, to report all it can.
    const std::filesystem::path included = dir / ExportManifest::kPublicKeyName;
    const auto keyText =
        ReadSmall(args.Has("key") ? std::filesystem::path(args.Require("key")) : included, 4096);
    const auto key = keyText ? signing::ParsePublicKey(*keyText) : std::nullopt;
    // Without a key neither the signature nor the sender can be judged, so this ends the run
    // rather than adding a finding.
    if (!key)
        throw Failure{"no public key in " + (args.Has("key") ? args.Require("key") : included.string())};
    // The pinned key decides the signature below; export.pub is only compared with it. If
    // export.pub is missing or cannot be parsed, that adds no finding here.
    if (args.Has("key")) {
        const auto sent = ReadSmall(included, 4096);
        const auto sentKey = sent ? signing::ParsePublicKey(*sent) : std::nullopt;
        if (sentKey && !(*sentKey == *key)) {
            findings.Add("signature: export.pub is not the pinned key (it is " +
                         signing::Fingerprint(*sentKey) + ")");
        }
    }
    const auto signature = ReadSmall(dir / ExportManifest::kSignatureName, 4096);
    // A missing signature file and a wrong signature give the same finding. The bytes go in
    // exactly as read, since a manifest parsed and written again could differ from what was
    // signed.
    if (!signature || !signing::Verify(*key, *json, *signature)) {
        findings.Add("signature: manifest.sig is not a signature of manifest.json by key " +
                     signing::Fingerprint(*key));
    }

    std::string error;
    const auto manifest = ExportManifest::Parse(*json, error);
    // With no manifest there is no list to compare against, so the run ends here with status 1.
    if (!manifest) {
        findings.Add("changed: manifest.json (" + error + ")");
        return 1;
    }
    // Points into manifest->cameras, which must stay unchanged while the map is in use.
    std::map<std::string, const ExportedCamera*> listed;
    for (const ExportedCamera& c : manifest->cameras) {
        listed[c.file] = &c;
        const std::filesystem::path path = dir / c.file;
        std::error_code ec;
        // The overload with an error code makes a path that cannot be examined count as missing
        // instead of throwing.
        if (!std::filesystem::is_regular_file(path, ec)) {
            findings.Add("missing: " + c.file);
            continue;
        }
        const auto digest = signing::DigestFile(path.string());
        // A file that is there but cannot be hashed is reported as changed.
        if (!digest || digest->size != c.size || digest->sha256 != c.sha256)
            findings.Add("changed: " + c.file);
    }
    // Looks at the top level only: an extra folder is reported once, with a slash after its name,
    // and not entered. The manifest, signature and key are exempt because the manifest's camera
    // list need not name them.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == ExportManifest::kManifestName || name == ExportManifest::kSignatureName ||
            name == ExportManifest::kPublicKeyName || listed.count(name)) {
            continue;
        }
        findings.Add("added: " + name + (entry.is_directory() ? "/" : ""));
    }

    std::size_t sources = 0;
    if (reader) {
        for (const ExportedCamera& c : manifest->cameras) {
            for (const ExportSourceFile& source : c.sources) {
                // Counts manifest entries, so an archive file named by two cameras counts twice.
                ++sources;
                const int held = CheckSource(*reader, source);
                if (held == 0) findings.Add("source changed: " + source.path);
                if (held < 0) findings.Add("source missing: " + source.path);
            }
        }
    }
    // Reached with a count of zero only if every check held, so the summary can speak for all
    // files. It goes to stderr, leaving stdout to the findings.
    if (findings.Count() > 0) return 1;
    std::fprintf(stderr, "export holds: %zu files signed by key %s", manifest->cameras.size(),
                 signing::Fingerprint(*key).c_str());
    if (reader) std::fprintf(stderr, ", made from %zu archive files that still hold the same bytes", sources);
    std::fputc('\n', stderr);
    return 0;
}

}  // namespace tovira::tool
