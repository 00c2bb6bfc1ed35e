#pragma once
// Prompts as Qt dialogs. Every question is asked on the GUI thread: from a worker thread the
// call waits there until the user has answered. The GUI thread must therefore never wait for a
// worker that may ask something (it would wait for itself).

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "Prompts.h"

namespace tovira::ui {

class QtPrompts final : public Prompts {
  public:
    // Construct on the GUI thread, with the application object in place.
    QtPrompts();

    // The dialogs' parent; none until the main window exists.
    void SetParent(QWidget* parent) { parent_ = parent; }
    // Set and used on the window thread only.
    void SetWording(Wording wording) override { wording_ = std::move(wording); }

    Answer Message(const std::string& text, const std::string& caption = {}, Buttons buttons = Buttons::Ok,
                   Icon icon = Icon::None) override;
    std::optional<std::string> SaveFile(const std::string& title, const std::string& suggestedPath,
                                        const std::string& filter) override;
    std::optional<std::string> OpenFolder(const std::string& title, const std::string& startFolder) override;
    bool PrinterSetup(QPrinter& printer) override;

  private:
    // Runs `ask` on the GUI thread and returns its result.
    template <typename Result, typename Ask>
    Result OnGuiThread(Ask ask, Result whenNoGui);

    Answer AskMessage(const std::string& text, const std::string& caption, Buttons buttons, Icon icon);

    QObject guiContext_;  // lives on the GUI thread: queued calls run there
    QPointer<QWidget> parent_;
    Wording wording_;
};

}  // namespace tovira::ui
