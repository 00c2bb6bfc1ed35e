/*
 * Builds the JSON record of an export, signs it and reads such records back. On the way out,
 * NewManifest fills in the time, computer and user, the caller adds the source, day and cameras,
 * and WriteSignedManifest measures the video files before it serialises with ToJson and signs the
 * result. On the way in, Parse takes the same structure apart through small helpers that check
 * type, range and form. Those helpers throw Invalid at the first fault, and Parse turns it into
 * its error text. A field added on one side therefore needs its counterpart on the other.
 */
#include "engine/ExportManifest.h"

#include <pwd.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ArchiveFormat.h"
#include "signing/ExportSigning.h"

namespace tovira {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QJsonValue& v) {
    return v.toString().toStdString();
}

// Gives eight characters for a second of the day, as ParseSeconds demands: 3725 becomes 01:02:05.
std::string SecondsText(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::optional<int> ParseSeconds(const std::string& text) {
    int h = 0, m = 0, s = 0;
    char tail = 0;
    // The extra %c catches leftovers: "12:34:5x" has eight characters but fills four fields, not
    // three. %2d also takes a sign, so "-1:02:03" gets as far as the test for negatives. The
    // largest time accepted is 23:59:59, or 86399.
    if (text.size() != 8 || std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail) != 3 || h > 23 ||
        m > 59 || s > 59 || h < 0 || m < 0 || s < 0) {
        return std::nullopt;
    }
    return (h * 60 + m) * 60 + s;
}

std::optional<std::int32_t> ParseFrameTime(const std::string& text) {
    // The exact length is tested first, so the fixed positions read below exist.
    if (text.size() != 11 || text[8] != '.') return std::nullopt;
    const auto seconds = ParseSeconds(text.substr(0, 8));
    int fraction = -1;
    if (!seconds || text[9] < '0' || text[9] > '9' || text[10] < '0' || text[10] > '9') return std::nullopt;
    fraction = (text[9] - '0') * 10 + (text[10] - '0');
    // The two digits count frames within the second, not hundredths, so they must stay below the
    // frame rate. "01:02:05.07" is frame 3725 * kFramesPerSecond + 7.
    if (fraction >= archive::kFramesPerSecond) return std::nullopt;
    return *seconds * archive::kFramesPerSecond + fraction;
}

bool PlainName(const std::string& name) {
    // One path component: both kinds of slash, the two dot names and names of 256 bytes or more
    // are refused. A zero byte is refused too, as JSON text can carry one and a C string would end
    // there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos && name.size() < 256;
}

// Plain names joined by '/': never absolute, never climbing out.
bool RelativePath(const std::string& path) {
    if (path.empty() || path.size() > 4096) return false;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        // Empty components fail PlainName, which is what refuses "/a", "a//b" and "a/"; "a/../b"
        // fails on its second component.
        if (!PlainName(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from))) {
            return false;
        }
        if (slash == std::string::npos) return true;
        from = slash + 1;
    }
}

// Only lower case passes, so a digest has a single spelling and can be compared as text.
bool Digest(const std::string& hex) {
    if (hex.size() != 64) return false;
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A whole number JSON carries exactly.
std::optional<std::uint64_t> Count(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // Written as !(d >= 0) so that NaN is refused as well. The upper limit is 2 to the 53rd,
    // beyond which a double can no longer hold each whole number.
    if (!(d >= 0) || d > 9007199254740992.0 || std::floor(d) != d) return std::nullopt;
    return static_cast<std::uint64_t>(d);
}

// Thrown by the reading helpers and caught in Parse. It does not derive from std::exception, so a
// helper used elsewhere needs its own handler for this type.
struct Invalid {
    std::string what;
};

QJsonObject Object(const QJsonValue& v, const char* what) {
    // A missing key arrives here as an undefined value and is refused like one of the wrong type;
    // Array behaves the same way.
    if (!v.isObject()) throw Invalid{std::string(what) + " is not an object"};
    return v.toObject();
}
QJsonArray Array(const QJsonValue& v, const char* what) {
    if (!v.isArray()) throw Invalid{std::string(what) + " is not a list"};
    return v.toArray();
}
std::string Text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) throw Invalid{std::string("\"") + key + "\" is missing or not text"};
    return S(v);
}
std::uint64_t Number(const QJsonObject& o, const char* key) {
    const auto n = Count(o.value(QLatin1String(key)));
    if (!n) throw Invalid{std::string("\"") + key + "\" is missing or not a whole number"};
    return *n;
}

QJsonObject FileObject(const std::string& name, std::uint64_t size, const std::string& sha256) {
    // JSON numbers are doubles here, so the size is converted; it stays exact up to the limit that
    // Count accepts on reading.
    return {{"name", Q(name)}, {"size", static_cast<double>(size)}, {"sha256", Q(sha256)}};
}

// Reads a name, size and digest into the caller's fields. With relative set, the key is "path" and
// may hold several components; otherwise it is "name" and must be a single one.
void ReadFile(const QJsonObject& o, const char* what, bool relative, std::string& name, std::uint64_t& size,
              std::string& sha256) {
    name = Text(o, relative ? "path" : "name");
    if (!(relative ? RelativePath(name) : PlainName(name)))
        throw Invalid{std::string(what) + " '" + name + "' is not a safe name"};
    size = Number(o, "size");
    sha256 = Text(o, "sha256");
    if (!Digest(sha256)) throw Invalid{std::string(what) + " '" + name + "' has no SHA-256"};
}

// The bytes go to a .part file beside the target, which is then renamed over it, so a half-written
// file never stands under the final name.
bool WriteWhole(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".part";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The flush pushes buffered bytes out while the result can still be tested; a full disk
        // might otherwise show only in the destructor, which reports nothing.
        if (!(out << bytes) || !out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) std::filesystem::remove(temporary, ec);
    return !ec;
}

QJsonObject CameraObject(const ExportedCamera& camera) {
    QJsonArray rangeList, sourceList;
    for (const auto& [start, end] : camera.ranges) {
        rangeList.append(QJsonObject{{"from", Q(SecondsText(start))}, {"to", Q(SecondsText(end))}});
    }
    for (const ExportSourceFile& source : camera.sources) {
        sourceList.append(QJsonObject{{"path", Q(source.path)},
                                      {"size", static_cast<double>(source.size)},
                                      {"sha256", Q(source.sha256)}});
    }
    QJsonObject object{
        {"number", camera.number},   {"name", Q(camera.name)},
        {"ranges", rangeList},       {"frames", camera.frames},
        {"partial", camera.partial}, {"file", FileObject(camera.file, camera.size, camera.sha256)},
        {"sources", sourceList}};
    // Without frames both numbers are -1 and have no time to show, so the keys are left out.
    // ParseCamera looks for them under the same condition.
    if (camera.frames > 0) {
        object.insert("first", Q(FrameTimeText(camera.firstFrame)));
        object.insert("last", Q(FrameTimeText(camera.lastFrame)));
    }
    return object;
}

ExportedCamera ParseCamera(const QJsonObject& object) {
    ExportedCamera camera;
    const auto number = Count(object.value("number"));
    // Compared while still unsigned 64-bit, before the cast to int could change a large value.
    if (!number || *number >= static_cast<std::uint64_t>(archive::kCameras)) {
        throw Invalid{"a camera number is out of range"};
    }
    camera.number = static_cast<int>(*number);
    camera.name = Text(object, "name");
    for (const QJsonValue& value : Array(object.value("ranges"), "\"ranges\"")) {
        const QJsonObject range = Object(value, "a range");
        const auto from = ParseSeconds(Text(range, "from")), to = ParseSeconds(Text(range, "to"));
        // Equal ends are accepted, but a range cannot run past midnight: 23:00:00 to 01:00:00 is
        // refused.
        if (!from || !to || *from > *to) throw Invalid{"a range is not HH:MM:SS to HH:MM:SS"};
        camera.ranges.emplace_back(*from, *to);
    }
    const auto frames = Count(object.value("frames"));
    // No more frames than one day holds at the archive's rate.
    if (!frames || *frames > static_cast<std::uint64_t>(archive::kFramesPerSecond) * 86400) {
        throw Invalid{"a frame count is out of range"};
    }
    camera.frames = static_cast<int>(*frames);
    // With a count of zero the two frame numbers keep their default of -1 and any such keys in the
    // object are ignored.
    if (camera.frames > 0) {
        const auto first = ParseFrameTime(Text(object, "first")), last = ParseFrameTime(Text(object, "last"));
        if (!first || !last || *first > *last) throw Invalid{"a first or last frame time is wrong"};
        camera.firstFrame = *first;
        camera.lastFrame = *last;
    }
    const QJsonValue partial = object.value("partial");
    if (!partial.isBool()) throw Invalid{"\"partial\" is not true or false"};
    camera.partial = partial.toBool();
    // The video file lies directly in the export folder, so its name must be a single component;
    // the sources below may lie in subfolders of their root.
    ReadFile(Object(object.value("file"), "\"file\""), "file", false, camera.file, camera.size,
             camera.sha256);
    for (const QJsonValue& value : Array(object.value("sources"), "\"sources\"")) {
        ExportSourceFile source;
        ReadFile(Object(value, "a source"), "source", true, source.path, source.size, source.sha256);
        camera.sources.push_back(std::move(source));
    }
    return camera;
}

}  // namespace

// The inverse of ParseFrameTime. A negative number, which stands for no frame, gives an empty
// text.
std::string FrameTimeText(std::int32_t frame) {
    if (frame < 0) return {};
    char text[8];
    std::snprintf(text, sizeof text, ".%02d", frame % archive::kFramesPerSecond);
    return SecondsText(frame / archive::kFramesPerSecond) + text;
}

std::string ExportManifest::ToJson() const {
    QJsonObject source;
    // A server address decides the kind of source, and roots are then not written. Parse makes the
    // same choice by whether the "address" key is present.
    if (serverAddress.empty()) {
        QJsonArray list;
        for (const std::string& rootPath : roots) list.append(Q(rootPath));
        source = {{"roots", list}};
    } else {
        source = {{"server", Q(serverName)}, {"address", Q(serverAddress)}};
    }
    QJsonArray cameraList;
    for (const ExportedCamera& camera : cameras) cameraList.append(CameraObject(camera));
    const QJsonObject root{
        {"format", kFormat},
        {"program", QJsonObject{{"name", Q(program)}, {"version", Q(version)}}},
        {"exported", QJsonObject{{"utc", Q(exportedUtc)}, {"local", Q(exportedLocal)}}},
        {"computer", Q(computer)},
        {"user", Q(user)},
        {"source", source},
        {"day", Q(day)},
        {"cameras", cameraList},
    };
    // The signature covers these exact bytes, layout included, so the text must not be formatted
    // again after signing.
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

// Checks form only: digests are tested for shape, not against files, and no signature is looked
// at. On success error keeps whatever it held.
std::optional<ExportManifest> ExportManifest::Parse(std::string_view json, std::string& error) {
    // The size is tested before parsing, so oversized input costs no parsing time or memory.
    if (json.size() > kMaxBytes) {
        error = "larger than a manifest can be";
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = "not JSON: " + parseError.errorString().toStdString() + " at byte " +
                std::to_string(parseError.offset);
        return std::nullopt;
    }
    try {
        if (!document.isObject()) throw Invalid{"the manifest is not an object"};
        const QJsonObject root = document.object();
        // The format comes before all other fields, so a different kind of document is reported as
        // such and not by the first key it happens to lack.
        if (!root.value("format").isString() || Text(root, "format") != kFormat) {
            throw Invalid{"not a manifest of this format"};
        }
        ExportManifest manifest;
        const QJsonObject program = Object(root.value("program"), "\"program\"");
        manifest.program = Text(program, "name");
        manifest.version = Text(program, "version");
        const QJsonObject exported = Object(root.value("exported"), "\"exported\"");
        manifest.exportedUtc = Text(exported, "utc");
        manifest.exportedLocal = Text(exported, "local");
        manifest.computer = Text(root, "computer");
        manifest.user = Text(root, "user");
        const QJsonObject source = Object(root.value("source"), "\"source\"");
        if (source.contains("address")) {
            manifest.serverName = Text(source, "server");
            manifest.serverAddress = Text(source, "address");
        } else {
            for (const QJsonValue& rootPath : Array(source.value("roots"), "\"roots\"")) {
                if (!rootPath.isString()) throw Invalid{"a root is not text"};
                manifest.roots.push_back(S(rootPath));
            }
        }
        manifest.day = Text(root, "day");
        for (const QJsonValue& camera : Array(root.value("cameras"), "\"cameras\"")) {
            manifest.cameras.push_back(ParseCamera(Object(camera, "a camera")));
        }
        return manifest;
    } catch (const Invalid& invalid) {
        error = invalid.what;
        return std::nullopt;
    }
}

// Source, day and cameras are left empty for the caller to add before signing.
ExportManifest NewManifest(const std::string& program) {
    ExportManifest manifest;
    manifest.program = program;
#ifdef TOVIRA_VERSION
    manifest.version = TOVIRA_VERSION;
#endif
    // The clock is read once, so the UTC and local texts name the same instant.
    const QDateTime now = QDateTime::currentDateTime();
    manifest.exportedUtc = now.toUTC().toString(Qt::ISODate).toStdString();
    // Qt writes the offset, such as +02:00, only for a time with an explicit offset; a plain local
    // time would come out without one.
    manifest.exportedLocal = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
    manifest.computer = QSysInfo::machineHostName().toStdString();
    // An account without a passwd entry gives null and leaves the user empty. The name is copied
    // at once because getpwuid reuses its storage.
    if (const passwd* account = ::getpwuid(::geteuid())) manifest.user = account->pw_name;
    return manifest;
}

// The manifest is taken by value, so sizes and digests go into this copy and the caller's own
// stays unchanged. The video files must be finished and closed by now, as their bytes are digested
// here.
SignedExport WriteSignedManifest(const std::string& folder, ExportManifest manifest,
                                 const std::string& home) {
    SignedExport result;
    for (ExportedCamera& camera : manifest.cameras) {
        const auto digest = signing::DigestFile(archive::JoinPath(folder, camera.file));
        // The first unreadable file ends the call before a key is opened or anything is written.
        if (!digest) {
            result.error = "cannot read " + camera.file;
            return result;
        }
        camera.size = digest->size;
        camera.sha256 = digest->sha256;
    }
    // OpenOrCreate receives result.error directly, so a failure here returns with the text it left
    // there.
    const auto key = signing::SigningKey::OpenOrCreate(home, result.error);
    if (!key) return result;
    // Serialised once, after the digests are filled in; the same string is both signed and
    // written.
    const std::string json = manifest.ToJson();
    const signing::PublicKey publicKey = key->Public();
    // The key and the signature before the manifest: a manifest on disk always has its signature.
    if (!WriteWhole(archive::JoinPath(folder, ExportManifest::kPublicKeyName),
                    signing::PublicKeyText(publicKey)) ||
        !WriteWhole(archive::JoinPath(folder, ExportManifest::kSignatureName), key->Sign(json)) ||
        !WriteWhole(archive::JoinPath(folder, ExportManifest::kManifestName), json)) {
        result.error = "cannot write the manifest into " + folder;
        return result;
    }
    result.ok = true;
    result.fingerprint = signing::Fingerprint(publicKey);
    return result;
}

}  // namespace tovira
