#pragma once
// Command-line options of the form --name value, --flag, and positional words.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovira::tool {

struct UsageError {
    std::string message;
};

class Args {
  public:
    // `valued` names the options that take a value, `flags` those that do not; anything else
    // starting with "--" is a usage error.
    Args(const std::vector<std::string>& words, const std::set<std::string>& valued,
         const std::set<std::string>& flags);

    bool Has(const std::string& name) const { return values_.count(name) > 0; }
    bool Flag(const std::string& name) const { return flags_.count(name) > 0; }
    const std::vector<std::string>& All(const std::string& name) const;
    std::optional<std::string> Get(const std::string& name) const;
    std::string Require(const std::string& name) const;
    int RequireInt(const std::string& name, int min, int max) const;
    int GetInt(const std::string& name, int fallback, int min, int max) const;
    const std::vector<std::string>& Positional() const { return positional_; }

  private:
    std::map<std::string, std::vector<std::string>> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positional_;
};

// "HH:MM:SS[.FF]" (FF = frame of the second, 0-24) or, with `allowMinutes`, "HH:MM": the frame number.
std::optional<std::int32_t> ParseTimeOfDay(const std::string& text, bool allowMinutes);
std::string FormatTimeOfDay(std::int32_t frame, bool withFrames);
std::optional<int> ParseInt(const std::string& text);

}  // namespace tovira::tool
