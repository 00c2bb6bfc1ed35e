#pragma once
// CNetworkDlg: where the user chooses between the local archive and a recording server. It
// finds servers (subnet scan on a worker thread, search by address), keeps the user's chosen
// servers in "kelmo.cfg" with each one's cache settings, authorizes with CAuthorDlg and leaves
// the outcome for the main frame to read after OK.
//
// The object lives as long as the main frame; what it found and chose persists between
// openings. Everything but the scan runs on the window thread; the scan reaches the dialog only
// through queued calls.

#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Prompts.h"
#include "Wire.h"
#include "net/Discovery.h"
#include "netui/AuthorDlg.h"
#include "netui/CacheList.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tovira::ui {

class CNetworkDlg : public QDialog, public DiscoveryView {
    Q_OBJECT

  public:
    // Both lists share records: moving a server to the chosen list does not copy it, so a
    // change of its cache settings shows in both. A record's texts (name, cache folder) are
    // Windows-1251, as in kelmo.cfg; everything the dialog hands out is UTF-8.
    using Record = std::shared_ptr<wire::ServerRecord>;
    // Free bytes of the disk that holds a folder; nullopt when it cannot be asked.
    using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::string& folder)>;

    static constexpr int kMinCacheMb = 30, kMaxCacheMb = 100'000'000;
    static constexpr int kInitialCacheMb = 100;

    // Reads the chosen servers from "kelmo.cfg" in `homeFolder`.
    CNetworkDlg(Prompts& prompts, std::string homeFolder, QWidget* parent = nullptr);
    ~CNetworkDlg() override;

    // Set by the main frame before opening; the default cache folder derives from it.
    void SetHomeFolder(std::string homeFolder) { home_ = std::move(homeFolder); }
    void SetTexts(const TextLookup& texts);
    CAuthorDlg& AuthorDlg() { return *author_; }
    // Tests lower the wait for each scanned address; loopback answers at once.
    void SetScanTimeout(int ms) { scanTimeoutMs_ = ms; }
    void SetFreeSpaceQuery(FreeSpaceQuery query) { freeSpace_ = std::move(query); }
    // The network cache dialog that "Очистка кэша" opens with one line per chosen server.
    CCacheList& CacheListDlg() { return *cacheList_; }

    // --- Outputs, read after OK -----------------------------------------------------------
    int NetworkMode() const { return networkMode_; }  // 0 local, 1 network
    const std::string& ServerAddress() const { return serverAddress_; }
    const std::string& ServerName() const { return serverName_; }  // UTF-8
    const std::vector<std::string>& Roots() const { return roots_; }
    bool Caching() const { return caching_; }
    const std::string& CacheFolder() const { return cacheFolderOut_; }
    int CacheSize() const { return cacheSizeOut_; }
    // The current chosen server, whole; false when there is none.
    bool CopyCurrentServer(wire::ServerRecord& out) const;
    // An edited copy goes back into the current chosen server and "kelmo.cfg" is written.
    void SetCurrentServer(const wire::ServerRecord& record);

    // --- State -------------------------------------------------------------------------------
    const std::vector<Record>& Available() const { return available_; }
    const std::vector<Record>& Chosen() const { return chosen_; }
    bool ScanRunning() const { return scan_.Running(); }
    std::string ListPath() const;
    const std::string& DefaultCacheFolder() const { return defaultCacheFolder_; }
    // Free megabytes for a cache folder (its nearest existing folder), 0 when unknown.
    std::int64_t FreeMegabytes(const std::string& folder) const;

    // --- DiscoveryView (the scan calls these from its thread) ----------------------------------
    void ShowMessage(TextId text) override;
    void ClearServers() override;
    void AddServer(const wire::ServerRecord& record) override;
    void SetProgress(int percent) override;
    void SetButtonsEnabled(bool enabled) override;
    bool AskCredentials(std::string& user, std::string& password) override;

  public slots:
    void done(int result) override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnInitDialog();
    void StartScan();
    void SearchAddress();
    void AddChosen(const Record& record);
    void MoveOne();
    void MoveAll();
    void RemoveOne();
    void RemoveAll();
    void ChosenSelected(QTreeWidgetItem* item);
    void CachingClicked(bool on);
    void ChooseFolder();
    void AcceptCacheSettings();
    void ShowCacheList();
    void LocalMode();
    void ConnectFrom(QTreeWidget* tree, const std::vector<Record>& list);
    void EnableCacheControls(bool on);
    void ShowFreeSpace(const std::string& folder);
    void ShowFreeSpaceText();
    void FillTree(QTreeWidget* tree, const std::vector<Record>& list);
    QTreeWidgetItem* AddItem(QTreeWidget* tree, const wire::ServerRecord& record);
    int TimeoutMs() const;
    std::string DefaultFolderOfRecords() const;
    std::string Text(TextId id) const;
    // A message of the exchange: its entry, or its Russian text when the file lacks the entry.
    std::string MessageText(TextId id) const;
    void WriteList();
    // Runs `call` on the window thread: at once there, queued from the scan's thread.
    void OnWindowThread(std::function<void()> call);

    Prompts& prompts_;
    std::string home_;
    TextLookup texts_;
    CAuthorDlg* author_;
    FreeSpaceQuery freeSpace_;
    CCacheList* cacheList_;
    int scanTimeoutMs_ = kScanConnectTimeoutMs;

    // Window thread only.
    std::vector<Record> available_, chosen_;
    Record current_;                  // the server last selected in the chosen tree
    std::string defaultCacheFolder_;  // UTF-8
    std::vector<std::string> subnets_;
    int networkMode_ = 0;
    std::string serverAddress_, serverName_;
    std::vector<std::string> roots_;
    bool caching_ = false;
    std::string cacheFolderOut_;
    int cacheSizeOut_ = 0;
    int cacheSize_ = kInitialCacheMb;                   // the size field's value as last set
    std::optional<std::int64_t> shownFreeMb_;           // the free space the label tells, once it tells one
    TextId scanLabelEntry_ = TextId::NetworkSearching;  // what the scan label says: searching or connected

    QIcon serverIcon_;
    QGroupBox* availableGroup_;
    QTreeWidget* availableTree_;
    QPushButton* connectAvailable_;
    QGroupBox* searchGroup_;
    QLineEdit* address_;
    QLabel* timeoutLabel_;
    QComboBox* timeout_;
    QPushButton* search_;
    QLabel* scanLabel_;
    QProgressBar* progress_;
    QPushButton* scanButton_;
    QPushButton* stopButton_;
    QPushButton* moveOne_;
    QPushButton* removeOne_;
    QPushButton* moveAll_;
    QPushButton* removeAll_;
    QGroupBox* chosenGroup_;
    QTreeWidget* chosenTree_;
    QPushButton* connectChosen_;
    QCheckBox* cachingBox_;
    QLabel* sizeLabel_;
    QLineEdit* sizeField_;
    QLabel* folderLabel_;
    QPushButton* folderButton_;
    QLineEdit* folderField_;
    QLabel* freeLabel_;
    QPushButton* acceptCache_;
    QPushButton* localMode_;
    QPushButton* cancel_;
    QPushButton* clearCache_;

    // Last: it ends (and stops posting to this dialog) before anything above goes.
    SubnetScan scan_;
};

}  // namespace tovira::ui
