#pragma once
// Settings in the manner of the system registry: a key is a text file of Name=Value lines under
// the registry folder ($TOVIREX_REGISTRY, default /etc/velmaro/registry), its path being the
// key's path with '\' turned into '/'. Values are UTF-8 strings; names compare without regard
// to case.
//
// A rewritten key file keeps its mode, owner and group. A new one is 0600, or 0640 with the group
// that $TOVIREX_REGISTRY_GROUP names (a group name or number) when it is set. The lock file beside
// a key follows the key's access, and no one waits long on it: a reader that cannot lock in time
// reads the file as it stands (a write renames a whole new file into place), and a writer that
// cannot lock in time writes nothing and gets Busy.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovira {

class CRegistry {
  public:
    enum class Status {
        Ok,
        NotFound,      // the key or the value does not exist
        AccessDenied,  // the key file exists but cannot be read (the system's error 5)
        MoreData,      // the value does not fit the caller's buffer
        Invalid,       // a name or value that a key file cannot hold
        WriteFailed,
        Busy,  // another held the key's lock for the whole wait; nothing was written
    };

    // The shared key of the player and the services.
    static constexpr std::string_view kSharedKey = "HKEY_LOCAL_MACHINE\\Software\\Velmaro\\Tovirex";

    static std::string Folder();
    static std::string KeyFile(std::string_view keyPath);

    // Opens an existing key; with `create`, a missing key file (and its folders) is created.
    Status Open(std::string_view keyPath, bool create = false);
    bool IsOpen() const { return !file_.empty(); }
    void Close() { file_.clear(); }

    // Reads a value as into an N-byte buffer: a value of N bytes or more does not fit (the
    // terminator needs the last byte) and reads as MoreData.
    Status Query(std::string_view name, std::size_t bufferSize, std::string& value) const;
    // Reads a value of any length.
    std::optional<std::string> Get(std::string_view name) const;
    // The names of the key's values, in the file's order.
    std::vector<std::string> Names() const;

    Status Set(std::string_view name, std::string_view value);
    Status Delete(std::string_view name);
    // Removes the key file of `keyPath`; a missing key is not an error.
    static Status DeleteKey(std::string_view keyPath);

  private:
    using Values = std::vector<std::pair<std::string, std::string>>;
    Status Load(Values& values) const;
    template <typename Change>
    Status Modify(Change change);

    std::string file_;
};

}  // namespace tovira
