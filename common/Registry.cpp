/*
 * Keeps settings in text files that several processes may read and change at once. Open maps a key
 * path to a file and remembers only that path, so each Query, Get or Names parses the file afresh
 * through Load. Set and Delete hand a change to Modify, which reads, edits and replaces the file
 * under one exclusive lock. The lock is taken on a separate file beside the key, because every
 * write puts a new file in the key's place.
 */
#include "Registry.h"

#include <grp.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "platform/File.h"
#include "platform/FileLock.h"

namespace tovira {
namespace {

// Folds only ASCII letters, whatever the locale: "Port" matches "PORT", while the bytes of a UTF-8
// "É" and "é" stay different.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A line break inside a value would read back as a further entry: "a\nB=1" would add a value named
// B.
bool Storable(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

std::string LockFile(const std::string& keyFile) {
    return keyFile + ".lock";
}

// Long enough for any honest writer, which holds the lock for one small write; short enough that
// a lock held by someone else costs a service's reply or poll little.
constexpr std::chrono::milliseconds kReadWait{200};
constexpr std::chrono::milliseconds kWriteWait{500};

// A number is tried first and must fill the whole text: "27" is group id 27, while "27a" is looked
// up as a name. An unset, empty or unknown group gives nullopt, and new keys are then 0600.
std::optional<gid_t> ConfiguredGroup() {
    const char* name = std::getenv("TOVIREX_REGISTRY_GROUP");
    if (!name || !*name) return std::nullopt;
    const std::string_view text(name);
    unsigned long number = 0;
    if (const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        ec == std::errc() && end == text.data() + text.size()) {
        return static_cast<gid_t>(number);
    }
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return found->gr_gid;
}

platform::FileAccess NewKeyAccess() {
    if (const auto group = ConfiguredGroup()) return {0640, static_cast<uid_t>(-1), *group};
    return {0600};
}

// The access of the key file, or that of a new key when there is none yet.
platform::FileAccess KeyAccess(const std::string& keyFile) {
    return platform::AccessOf(keyFile).value_or(NewKeyAccess());
}

platform::FileLock LockKey(const std::string& keyFile, platform::FileLock::Kind kind) {
    return platform::FileLock(LockFile(keyFile), kind,
                              kind == platform::FileLock::Kind::Shared ? kReadWait : kWriteWait,
                              KeyAccess(keyFile));
}

CRegistry::Status WriteRefused(const platform::FileLock& lock) {
    return lock.TimedOut() ? CRegistry::Status::Busy : CRegistry::Status::WriteFailed;
}

// Reads a key file without locking: the caller holds the lock.
CRegistry::Status ReadValues(const std::string& path,
                             std::vector<std::pair<std::string, std::string>>& values) {
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) {
        // Depends on the errno that the failed Open left, so no other call may come between.
        return errno == ENOENT ? CRegistry::Status::NotFound : CRegistry::Status::AccessDenied;
    }
    std::string text;
    char chunk[4096];
    std::int64_t n;
    while ((n = file.Read(chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    // After a failed read no entry is handed over; Modify would otherwise write a partial list
    // back as the whole key.
    if (n < 0) return CRegistry::Status::AccessDenied;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first '=' splits the line, so "Path=a=b" is the value "a=b" of Path. Lines without
        // '=' or starting with it are skipped, and so vanish at the next rewrite.
        const auto eq = line.find('=');
        if (eq != std::string_view::npos && eq > 0)
            values.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        start = end + 1;
    }
    return CRegistry::Status::Ok;
}

}  // namespace

std::string CRegistry::Folder() {
    const char* folder = std::getenv("TOVIREX_REGISTRY");
    return folder && *folder ? folder : "/etc/velmaro/registry";
}

// Only maps the path: Open and DeleteKey refuse ".." before they call it. Case is kept, so on a
// case-sensitive file system two spellings name two keys, unlike value names.
std::string CRegistry::KeyFile(std::string_view keyPath) {
    std::string relative(keyPath);
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return Folder() + "/" + relative;
}

CRegistry::Status CRegistry::Open(std::string_view keyPath, bool create) {
    Close();
    if (keyPath.empty() || keyPath.find("..") != std::string_view::npos) return Status::Invalid;
    const std::string file = KeyFile(keyPath);
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // The type is tested before ec, since a missing file may set ec too.
    if (status.type() == std::filesystem::file_type::not_found) {
        if (!create) return Status::NotFound;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        const platform::FileLock lock = LockKey(file, platform::FileLock::Kind::Exclusive);
        if (!lock.Held()) return WriteRefused(lock);
        // Looked at again under the lock: another process may have created and filled the key
        // since the first look, and an empty file would wipe its values.
        if (!std::filesystem::exists(file, ec) &&
            !platform::ReplaceFileAtomically(file, "", NewKeyAccess())) {
            return Status::WriteFailed;
        }
    } else if (ec || status.type() != std::filesystem::file_type::regular) {
        return Status::AccessDenied;
    }
    // Load reads file_, so it is set before the trial read and cleared again if that fails; a
    // successful Open thus means the key could be read.
    file_ = file;
    Values probe;
    const Status readable = Load(probe);
    if (readable != Status::Ok) file_.clear();
    return readable;
}

CRegistry::Status CRegistry::Load(Values& values) const {
    if (file_.empty()) return Status::NotFound;
    // Whether or not the lock came in time: the file in place is always a whole one.
    const platform::FileLock lock = LockKey(file_, platform::FileLock::Kind::Shared);
    return ReadValues(file_, values);
}

// The first entry that matches wins. A value "abc" needs a bufferSize of 4; with 3 the result is
// MoreData and the caller's string is left as it was.
CRegistry::Status CRegistry::Query(std::string_view name, std::size_t bufferSize, std::string& value) const {
    Values values;
    if (const Status s = Load(values); s != Status::Ok) return s;
    for (const auto& [n, v] : values) {
        if (!SameName(n, name)) continue;
        if (v.size() >= bufferSize) return Status::MoreData;
        value = v;
        return Status::Ok;
    }
    return Status::NotFound;
}

std::optional<std::string> CRegistry::Get(std::string_view name) const {
    std::string value;
    // No string is as long as npos, so MoreData cannot occur here.
    if (Query(name, std::string::npos, value) != Status::Ok) return std::nullopt;
    return value;
}

std::vector<std::string> CRegistry::Names() const {
    Values values;
    std::vector<std::string> names;
    if (Load(values) != Status::Ok) return names;
    for (auto& entry : values) names.push_back(std::move(entry.first));
    return names;
}

template <typename Change>
CRegistry::Status CRegistry::Modify(Change change) {
    if (file_.empty()) return Status::NotFound;
    const platform::FileLock lock = LockKey(file_, platform::FileLock::Kind::Exclusive);
    if (!lock.Held()) return WriteRefused(lock);
    // Not Load: a second flock from this process would wait on the exclusive lock just taken.
    Values values;
    // NotFound goes on with no values, so a key file removed since Open is made anew.
    if (const Status read = ReadValues(file_, values); read == Status::AccessDenied) return read;
    change(values);
    std::string text;
    for (const auto& [n, v] : values) text += n + "=" + v + "\n";
    return platform::ReplaceFileAtomically(file_, text, NewKeyAccess()) ? Status::Ok : Status::WriteFailed;
}

CRegistry::Status CRegistry::Set(std::string_view name, std::string_view value) {
    // An '=' in the name would shift the split: name "a=b" with value "c" would read back as "a"
    // with "b=c". In a value it does no harm.
    if (name.empty() || name.find('=') != std::string_view::npos || !Storable(name) || !Storable(value)) {
        return Status::Invalid;
    }
    return Modify([&](Values& values) {
        for (auto& [n, v] : values) {
            if (SameName(n, name)) {
                v = value;
                return;
            }
        }
        values.emplace_back(name, value);
    });
}

CRegistry::Status CRegistry::Delete(std::string_view name) {
    bool found = false;
    const Status s = Modify([&](Values& values) {
        // The assignment is meant: it runs only for a matching name and yields true, so every
        // match is erased and found records it.
        std::erase_if(values,
                      [&](const auto& entry) { return SameName(entry.first, name) && (found = true); });
    });
    return s == Status::Ok && !found ? Status::NotFound : s;
}

CRegistry::Status CRegistry::DeleteKey(std::string_view keyPath) {
    if (keyPath.empty() || keyPath.find("..") != std::string_view::npos) return Status::Invalid;
    const std::string file = KeyFile(keyPath);
    const platform::FileLock lock = LockKey(file, platform::FileLock::Kind::Exclusive);
    // Only a timeout stops the removal. A key that is not there still ends in Ok, as remove sets
    // no error for a missing file.
    if (!lock.Held() && lock.TimedOut()) return Status::Busy;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    // The lock file stays: another process may be waiting on it.
    return ec ? Status::WriteFailed : Status::Ok;
}

}  // namespace tovira
