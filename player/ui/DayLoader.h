#pragma once
// Opening an archive day: the loading thread that finds which cameras recorded on the day, names
// them, fills the camera form, checks the cache in network mode and turns the cameras on, and
// the modal progress dialog (template 144) that keeps the user waiting meanwhile.
//
// The thread does the archive work (presence, names, network requests) itself and hands every
// change of a widget or of what the window thread reads to the window thread with a blocking
// queued call; the progress dialog's event loop runs those calls. The dialog ends only when the
// thread posts its last message, so the window thread never waits for a thread that waits for it.

#include <QDialog>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/Thread.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tovira {
namespace ui {

class CMainFrame;

// What the main frame holds of the server the archive is read from (the connection dialog's
// outputs): the address, the archive roots the authorization returned, and the cache settings.
struct ServerAccess {
    std::string address;  // dotted IPv4
    std::vector<std::string> roots;
    bool caching = false;
    std::string cacheFolder;
    int cacheSizeMb = 0;
    int option = 0;
};

class TextTable;

class CPreLoadDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CPreLoadDlg(QWidget* parent = nullptr);

    void ApplyTexts(const TextTable& texts);
    void SetProgress(int percent);
    int Progress() const;
    // Ends the dialog with OK (the loading's last message).
    void Finish();

    // The skip button, hidden as the template has it; what it sets comes from the caller.
    void SetSkipHandler(std::function<void()> handler) { skip_ = std::move(handler); }

  public slots:
    // The user cannot end the waiting: only the loading's last message does.
    void reject() override {}

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* skipButton_;
    QPushButton* okButton_;
    std::function<void()> skip_;
};

// The loading thread of one day. Start it once SelectDate succeeded and the camera form and the
// engine's camera list were reset.
class CDayLoader {
  public:
    static constexpr int kMbPerCamera = 24;     // the cache a camera needs
    static constexpr int kMbPerCachedSlot = 8;  // the per-camera share is counted in slots
    static constexpr int kPromptPollMs = 500;

    // Message 11000's parameter.
    enum Result { kLoaded = 0, kRefused = 1 };

    CDayLoader(CMainFrame& frame, CPreLoadDlg& dialog);
    CDayLoader(const CDayLoader&) = delete;
    CDayLoader& operator=(const CDayLoader&) = delete;
    ~CDayLoader();

    // False when the thread cannot be started.
    bool Start();
    bool Running() const { return thread_.Running(); }
    // Waits for the thread, running the window thread's queued calls meanwhile.
    void Wait();
    // Makes a thread waiting for the cache prompt give up (the window is closing).
    void Abandon() { abandoned_ = true; }

  private:
    void Run();
    // True when the cache suffices (or no check is needed); false when refused or abandoned.
    bool CheckCache(int cameras);

    CMainFrame& frame_;
    CPreLoadDlg& dialog_;
    std::atomic<bool> abandoned_{false};
    platform::Thread thread_;  // last: it ends before the members it uses
};

}  // namespace ui
}  // namespace tovira
