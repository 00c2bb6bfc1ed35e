#pragma once
// tovira-archive has nobody to ask: messages go to stderr, each on one line, and questions get
// the answer of their first button (or the one --yes/--no style options chose).

#include <cstdio>

#include "Prompts.h"

namespace tovira::tool {

class StderrPrompts final : public Prompts {
  public:
    explicit StderrPrompts(std::optional<Answer> answer = std::nullopt) : answer_(answer) {}

    Answer Message(const std::string& text, const std::string& caption, Buttons buttons, Icon) override {
        std::string line = caption.empty() ? text : caption + ": " + text;
        for (char& c : line) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        std::fprintf(stderr, "tovira-archive: %s\n", line.c_str());
        return answer_.value_or(ScriptedPrompts::FirstAnswer(buttons));
    }
    std::optional<std::string> SaveFile(const std::string&, const std::string& suggestedPath,
                                        const std::string&) override {
        return suggestedPath;
    }
    std::optional<std::string> OpenFolder(const std::string&, const std::string& startFolder) override {
        return startFolder;
    }

  private:
    std::optional<Answer> answer_;
};

}  // namespace tovira::tool
