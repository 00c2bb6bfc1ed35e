#pragma once
// Windows-1251, the code page of every text the recorder, its files and its network peers keep.
// In memory, texts are UTF-8; these convert at the boundary.

#include <optional>
#include <string>
#include <string_view>

namespace tovira::Cp1251 {

// Every byte has a character (0x98, unassigned, maps to U+0098), so decoding never fails.
std::string ToUtf8(std::string_view cp1251);

// Nullopt when the text is not valid UTF-8 or holds a character that Windows-1251 cannot hold.
std::optional<std::string> FromUtf8(std::string_view utf8);

// For diagnostics only (log lines): a character Windows-1251 cannot hold becomes '?'.
std::string FromUtf8Lossy(std::string_view utf8);

}  // namespace tovira::Cp1251
