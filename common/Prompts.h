#pragma once
// The only way any code asks the user something. The desktop player installs a Qt
// implementation; tests install ScriptedPrompts; tovira-archive one that writes to stderr.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QPrinter;  // Qt Print Support: only the player's printing code includes it

namespace tovira {

class Prompts {
  public:
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
    enum class Icon { None, Information, Warning, Error, Question };
    enum class Answer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

    virtual ~Prompts() = default;
    // A message box; texts are UTF-8. May be called from any thread.
    virtual Answer Message(const std::string& text, const std::string& caption = {},
                           Buttons buttons = Buttons::Ok, Icon icon = Icon::None) = 0;
    // A file to save to; nullopt when the user cancels.
    virtual std::optional<std::string> SaveFile(const std::string& title, const std::string& suggestedPath,
                                                const std::string& filter) = 0;
    // A folder; nullopt when the user cancels.
    virtual std::optional<std::string> OpenFolder(const std::string& title,
                                                  const std::string& startFolder) = 0;
    // The printer setup: the user chooses a printer and its settings for `printer`; false when
    // the user cancels. Without a printer dialog nothing is printed.
    virtual bool PrinterSetup(QPrinter& /*printer*/) { return false; }
    // The program's fixed texts (a box's text, caption or button, as the code writes them) in the
    // language in use; without it, boxes show them as written.
    using Wording = std::function<std::string(const std::string& fixedText)>;
    virtual void SetWording(Wording /*wording*/) {}
};

// Records every question and answers from a script (then with the first button's answer).
class ScriptedPrompts final : public Prompts {
  public:
    struct Asked {
        std::string text, caption;
        Buttons buttons;
    };
    void Script(Answer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
    }
    void ScriptPath(std::optional<std::string> path) {
        std::lock_guard lock(mutex_);
        paths_.push_back(std::move(path));
    }
    std::vector<Asked> Questions() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::vector<std::string> Texts() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const Asked& a : asked_) texts.push_back(a.text);
        return texts;
    }

    Answer Message(const std::string& text, const std::string& caption, Buttons buttons, Icon) override {
        std::lock_guard lock(mutex_);
        asked_.push_back({text, caption, buttons});
        if (answers_.empty()) return FirstAnswer(buttons);
        const Answer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    std::optional<std::string> SaveFile(const std::string& title, const std::string&,
                                        const std::string&) override {
        return NextPath(title);
    }
    std::optional<std::string> OpenFolder(const std::string& title, const std::string&) override {
        return NextPath(title);
    }
    // Asked as the text "printer setup"; the printer is left as the test set it up. True only
    // for a scripted Ok: without one nothing goes to whatever printer the machine has.
    bool PrinterSetup(QPrinter&) override {
        std::lock_guard lock(mutex_);
        asked_.push_back({kPrinterSetup, {}, Buttons::OkCancel});
        if (answers_.empty()) return false;
        const Answer answer = answers_.front();
        answers_.pop_front();
        return answer == Answer::Ok;
    }
    static constexpr const char* kPrinterSetup = "printer setup";

    static Answer FirstAnswer(Buttons buttons) {
        switch (buttons) {
            case Buttons::YesNo:
            case Buttons::YesNoCancel:
                return Answer::Yes;
            case Buttons::RetryCancel:
                return Answer::Retry;
            case Buttons::AbortRetryIgnore:
                return Answer::Abort;
            default:
                return Answer::Ok;
        }
    }

  private:
    std::optional<std::string> NextPath(const std::string& title) {
        std::lock_guard lock(mutex_);
        asked_.push_back({title, {}, Buttons::OkCancel});
        if (paths_.empty()) return std::nullopt;
        auto path = paths_.front();
        paths_.pop_front();
        return path;
    }

    mutable std::mutex mutex_;
    std::vector<Asked> asked_;                      // guarded by mutex_
    std::deque<Answer> answers_;                    // guarded by mutex_
    std::deque<std::optional<std::string>> paths_;  // guarded by mutex_
};

}  // namespace tovira
