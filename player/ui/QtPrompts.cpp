/*
 * Asks the user through modal Qt dialogs and hands back plain answers, whichever thread the
 * question comes from. Each prompt method wraps its dialog in a closure and gives it to
 * OnGuiThread, which runs it directly or through guiContext_ and waits for it. The closures
 * capture the caller's arguments by reference, which holds only because of that wait. Texts pass
 * through the optional wording function inside the closure, on the GUI thread.
 */
#include "QtPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QThread>

#include "uibase/WindowThread.h"

namespace tovira::ui {
namespace {

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QMessageBox::StandardButtons ButtonsOf(Prompts::Buttons buttons) {
    using B = Prompts::Buttons;
    switch (buttons) {
        case B::Ok:
            return QMessageBox::Ok;
        case B::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case B::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case B::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case B::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        case B::AbortRetryIgnore:
            return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(Prompts::Icon icon) {
    using I = Prompts::Icon;
    switch (icon) {
        case I::None:
            return QMessageBox::NoIcon;
        case I::Information:
            return QMessageBox::Information;
        case I::Warning:
            return QMessageBox::Warning;
        case I::Error:
            return QMessageBox::Critical;
        case I::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Closing the box without a button gives what the box's escape button gives.
Prompts::Answer AnswerOf(int button, Prompts::Buttons buttons) {
    switch (button) {
        case QMessageBox::Ok:
            return Prompts::Answer::Ok;
        case QMessageBox::Cancel:
            return Prompts::Answer::Cancel;
        case QMessageBox::Yes:
            return Prompts::Answer::Yes;
        case QMessageBox::No:
            return Prompts::Answer::No;
        case QMessageBox::Retry:
            return Prompts::Answer::Retry;
        case QMessageBox::Abort:
            return Prompts::Answer::Abort;
        case QMessageBox::Ignore:
            return Prompts::Answer::Ignore;
        default:
            break;
    }
    // `button` matched no known button, so the answer comes from the set shown and stays one that
    // the box offers: YesNo gives No, and the sets left to the default all contain Cancel.
    switch (buttons) {
        case Prompts::Buttons::Ok:
            return Prompts::Answer::Ok;
        case Prompts::Buttons::YesNo:
            return Prompts::Answer::No;
        case Prompts::Buttons::AbortRetryIgnore:
            return Prompts::Answer::Abort;
        default:
            return Prompts::Answer::Cancel;
    }
}

}  // namespace

QtPrompts::QtPrompts() {
    // Queued calls run on the thread an object belongs to, so the context goes to the
    // application's thread; with no application it stays where it was made.
    if (QCoreApplication::instance()) guiContext_.moveToThread(QCoreApplication::instance()->thread());
}

template <typename Result, typename Ask>
Result QtPrompts::OnGuiThread(Ask ask, Result whenNoGui) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return whenNoGui;
    // A blocking call queued to one's own thread would never return, so the GUI thread asks
    // directly.
    if (QThread::currentThread() == app->thread()) return ask();
    Result result = whenNoGui;
    // `ask` and `result` live on this stack frame, so the call must not return before the closure
    // has run.
    CallAndWait(&guiContext_, [&] { result = ask(); });
    return result;
}

// Without an application object no box opens, and the answer is ScriptedPrompts::FirstAnswer for
// the same buttons.
Prompts::Answer QtPrompts::Message(const std::string& text, const std::string& caption, Buttons buttons,
                                   Icon icon) {
    return OnGuiThread<Answer>([&] { return AskMessage(text, caption, buttons, icon); },
                               ScriptedPrompts::FirstAnswer(buttons));
}

Prompts::Answer QtPrompts::AskMessage(const std::string& text, const std::string& caption, Buttons buttons,
                                      Icon icon) {
    // Without a wording function the text stays as given. An empty caption becomes the
    // application's name, which is not worded.
    const auto worded = [this](const std::string& fixed) { return wording_ ? wording_(fixed) : fixed; };
    QMessageBox box(IconOf(icon), caption.empty() ? QApplication::applicationName() : Text(worded(caption)),
                    Text(worded(text)), ButtonsOf(buttons), parent_.data());
    // Qt labels standard buttons itself; with a wording function set, fixed Russian captions are
    // passed through it and used instead.
    if (wording_) {
        static const std::pair<QMessageBox::StandardButton, const char*> kCaptions[] = {
            {QMessageBox::Ok, "ОК"},
            {QMessageBox::Cancel, "Отмена"},
            {QMessageBox::Yes, "Да"},
            {QMessageBox::No, "Нет"},
            {QMessageBox::Retry, "Повторить"},
            {QMessageBox::Abort, "Прервать"},
            {QMessageBox::Ignore, "Пропустить"}};
        for (const auto& [standard, fixed] : kCaptions) {
            // button() gives null for a standard button this box does not have.
            if (QAbstractButton* button = box.button(standard)) button->setText(Text(wording_(fixed)));
        }
    }
    return AnswerOf(box.exec(), buttons);
}

std::optional<std::string> QtPrompts::SaveFile(const std::string& title, const std::string& suggestedPath,
                                               const std::string& filter) {
    return OnGuiThread<std::optional<std::string>>(
        [&]() -> std::optional<std::string> {
            const auto worded = [this](const std::string& fixed) {
                return wording_ ? wording_(fixed) : fixed;
            };
            // Only the title and the filter are worded; the suggested path is used as it is.
            const QString path = QFileDialog::getSaveFileName(parent_.data(), Text(worded(title)),
                                                              Text(suggestedPath), Text(worded(filter)));
            // An empty path means the user cancelled.
            if (path.isEmpty()) return std::nullopt;
            return path.toStdString();
        },
        std::nullopt);
}

// As with SaveFile, nullopt stands for both a cancelled dialog and a missing application object.
std::optional<std::string> QtPrompts::OpenFolder(const std::string& title, const std::string& startFolder) {
    return OnGuiThread<std::optional<std::string>>(
        [&]() -> std::optional<std::string> {
            const QString path = QFileDialog::getExistingDirectory(
                parent_.data(), Text(wording_ ? wording_(title) : title), Text(startFolder));
            if (path.isEmpty()) return std::nullopt;
            return path.toStdString();
        },
        std::nullopt);
}

bool QtPrompts::PrinterSetup(QPrinter& printer) {
    return OnGuiThread<bool>(
        [&] {
            // The dialog works on the caller's printer object itself, so accepted settings are in
            // it when the call returns. Without an application object the result is false, the
            // same as on cancel.
            QPrintDialog dialog(&printer, parent_.data());
            // Pages are not chosen: a print is one page. Copies stay with the printer's settings.
            dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
            dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
            dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
            dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
            return dialog.exec() == QDialog::Accepted;
        },
        false);
}

}  // namespace tovira::ui
