/*
 * Sorts command-line words into valued options, flags and positional words, then hands them out as
 * text or range-checked numbers. The getters build on one another: GetInt calls RequireInt, which
 * goes through Require and Get down to All, so a rule added low in the chain reaches those above
 * it. Bad input met there is thrown as UsageError, while the free parsing functions return nullopt
 * and leave the message to their caller.
 */
#include "Args.h"

#include <charconv>
#include <cstdio>

#include "ArchiveFormat.h"

namespace tovira::tool {

Args::Args(const std::vector<std::string>& words, const std::set<std::string>& valued,
           const std::set<std::string>& flags) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
            std::string name = word.substr(2), value;
            // The first '=' splits the word, so "--out=a=b" gives the name "out" and the value
            // "a=b".
            const auto eq = name.find('=');
            const bool inlineValue = eq != std::string::npos;
            if (inlineValue) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            if (valued.count(name)) {
                if (!inlineValue) {
                    if (i + 1 >= words.size()) throw UsageError{"--" + name + " needs a value"};
                    // The next word is taken as it stands, even if it starts with "--", and the
                    // increment keeps the loop from reading it again.
                    value = words[++i];
                }
                values_[name].push_back(value);
            } else if (flags.count(name) && !inlineValue) {
                flags_.insert(name);
            } else {
                throw UsageError{"unknown option " + word};
            }
        } else {
            positional_.push_back(word);
        }
    }
}

const std::vector<std::string>& Args::All(const std::string& name) const {
    // Static because All returns a reference, which must outlive the call for an absent name too.
    static const std::vector<std::string> kNone;
    const auto it = values_.find(name);
    return it == values_.end() ? kNone : it->second;
}

std::optional<std::string> Args::Get(const std::string& name) const {
    const auto& all = All(name);
    if (all.empty()) return std::nullopt;
    if (all.size() > 1) throw UsageError{"--" + name + " given more than once"};
    return all.front();
}

std::string Args::Require(const std::string& name) const {
    const auto value = Get(name);
    if (!value) throw UsageError{"--" + name + " is required"};
    return *value;
}

int Args::RequireInt(const std::string& name, int min, int max) const {
    const std::string text = Require(name);
    const auto value = ParseInt(text);
    if (!value || *value < min || *value > max) {
        throw UsageError{"--" + name + " must be a number from " + std::to_string(min) + " to " +
                         std::to_string(max)};
    }
    return *value;
}

int Args::GetInt(const std::string& name, int fallback, int min, int max) const {
    // The range applies to a value that was given; the fallback is returned unchecked.
    return Has(name) ? RequireInt(name, min, max) : fallback;
}

std::optional<int> ParseInt(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so comparing end with the end of the
    // text is what rejects "12x".
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::int32_t> ParseTimeOfDay(const std::string& text, bool allowMinutes) {
    // HH:MM, HH:MM:SS or HH:MM:SS.FF, two digits each.
    static constexpr char kSeparators[] = {':', ':', '.'};
    if (text.size() != 5 && text.size() != 8 && text.size() != 11) return std::nullopt;
    if (text.size() == 5 && !allowMinutes) return std::nullopt;
    int parts[4] = {0, 0, 0, 0};
    for (std::size_t field = 0; field * 3 < text.size(); ++field) {
        const std::size_t at = field * 3;
        if (field > 0 && text[at - 1] != kSeparators[field - 1]) return std::nullopt;
        const auto value = ParseInt(text.substr(at, 2));
        // ParseInt accepts a minus sign, so "-5" would pass as a two-character field without the
        // digit test.
        if (!value || text[at] < '0' || text[at] > '9') return std::nullopt;
        parts[field] = *value;
    }
    const int hour = parts[0], minute = parts[1], second = parts[2], fraction = parts[3];
    if (hour > 23 || minute > 59 || second > 59 || fraction >= archive::kFramesPerSecond) return std::nullopt;
    // At 25 frames per second "08:00:01.05" is 28801 seconds, times 25, plus 5: frame 720030.
    return ((hour * 60 + minute) * 60 + second) * archive::kFramesPerSecond + fraction;
}

std::string FormatTimeOfDay(std::int32_t frame, bool withFrames) {
    const int seconds = frame / archive::kFramesPerSecond;
    char text[32];
    if (withFrames) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", seconds / 3600, seconds / 60 % 60,
                      seconds % 60, frame % archive::kFramesPerSecond);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 3600, seconds / 60 % 60);
    }
    return text;
}

}  // namespace tovira::tool
