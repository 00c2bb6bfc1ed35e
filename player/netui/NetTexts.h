#pragma once
// The network dialogs' texts: entries of the main frame's text table, each with the Russian text
// a language file older than the entry falls back to.

#include <QString>
#include <functional>
#include <string>

#include "TextId.h"

namespace tovira::ui {

// Texts of the text table by entry (UTF-8); the main frame hands its table in.
using TextLookup = std::function<std::string(TextId id)>;

inline QString TextOr(const TextLookup& texts, TextId id, const char* fallback) {
    const std::string text = texts ? texts(id) : std::string();
    return text.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(text);
}

}  // namespace tovira::ui
