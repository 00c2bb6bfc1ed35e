/*
 * Builds the connection dialog, where the user finds recording servers, keeps a list of chosen
 * ones with their cache settings, and either goes local or logs on to a server. Servers found by
 * the scan or the address search enter the available list through the DiscoveryView methods, which
 * move their work to the window thread. From there records pass by shared pointer into the chosen
 * list, so an edit shows in both. Each tree mirrors its list row by row, and the code finds a
 * record by its item's index. Selecting a chosen server makes it current, and the cache fields
 * then act on it. Each opening refills the trees from the lists, and closing writes the chosen
 * list to disk.
 */
#include "netui/NetworkDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "Cp1251.h"
#include "net/ServerList.h"
#include "platform/Socket.h"
#include "platform/System.h"
#include "uibase/TextFit.h"
#include "uibase/WindowThread.h"

// The bitmaps of a static library are registered by hand (outside any namespace).
static void InitNetResources() {
    Q_INIT_RESOURCE(netui);
}

namespace tovira::ui {

namespace {

// Seconds, used both as the text and as the data of the combo box items. TimeoutMs multiplies the
// data by 1000, and each opening selects the first entry again, so the wait starts at 3000 ms.
constexpr int kTimeouts[] = {3, 5, 10, 15, 20, 25, 30, 60, 100};
constexpr int kItemHeight = 22;
// Serves twice: as the dialog's minimum size and as the base size that SetTexts hands to
// GrowToLayout.
constexpr QSize kTemplateSize(459, 453);

QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// QDialog makes its push buttons auto-default, so that Enter presses whichever one has the focus.
// Switching that off leaves Enter to the one button the constructor marks as default.
QPushButton* Button(const char* text, int id, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QStringLiteral("id%1").arg(id));
    b->setAutoDefault(false);
    return b;
}

// Hands the widget back with its own type, so that it can be created, named and stored in one
// expression.
template <typename W>
W* Named(W* widget, int id) {
    widget->setObjectName(QStringLiteral("id%1").arg(id));
    return widget;
}

// A flat one-column list: no header and no expand marks. Uniform row heights let the view measure
// one row instead of all of them, which holds because AddItem gives each item the same height.
QTreeWidget* Tree(int id, QWidget* parent) {
    auto* tree = Named(new QTreeWidget(parent), id);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setIconSize(QSize(20, 18));
    return tree;
}

std::string Dotted(const std::array<std::uint8_t, 4>& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

platform::IPv4 AddressOf(const std::array<std::uint8_t, 4>& a) {
    return (platform::IPv4{a[0]} << 24) | (platform::IPv4{a[1]} << 16) | (platform::IPv4{a[2]} << 8) | a[3];
}

// A record's texts are Windows-1251, as kelmo.cfg keeps them; names come so from the server.
QString DisplayName(const wire::ServerRecord& record) {
    return Q(Cp1251::ToUtf8(record.name));
}

std::string FolderOf(const wire::ServerRecord& record) {
    return Cp1251::ToUtf8(record.cacheFolder);
}

}  // namespace

// Creates the widgets with the template's Russian texts, lays them out, connects them and reads
// the chosen servers. The trees stay empty here; OnInitDialog fills them at each opening. The home
// folder must already be known, as the list is read from it at the end.
CNetworkDlg::CNetworkDlg(Prompts& prompts, std::string homeFolder, QWidget* parent)
    : QDialog(parent), prompts_(prompts), home_(std::move(homeFolder)) {
    InitNetResources();
    // Made with the dialog, not as a static: a picture must not outlive the application object.
    serverIcon_ = QIcon(QStringLiteral(":/net/bitmaps/server_230.xpm"));
    setObjectName(QStringLiteral("id194"));
    setModal(true);
    setWindowTitle(QStringLiteral("Подключение"));
    // At least the template's 306 x 279 dialog units; wider when a language's texts need it.
    setMinimumSize(kTemplateSize);
    author_ = new CAuthorDlg(this);
    cacheList_ = new CCacheList(prompts_, this);
    // The default query asks the platform; SetFreeSpaceQuery can replace it.
    freeSpace_ = [](const std::string& folder) { return platform::FreeDiskBytes(folder); };

    availableGroup_ = Named(new QGroupBox(QStringLiteral("Список доступных серверов"), this), 1112);
    availableTree_ = Tree(1143, availableGroup_);
    connectAvailable_ = Button("Подключиться", 1089, availableGroup_);
    scanLabel_ = Named(new QLabel(QStringLiteral("Поиск:"), availableGroup_), 1091);
    progress_ = Named(new QProgressBar(availableGroup_), 1088);
    // The range matches the percentages that SetProgress receives.
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    scanButton_ = Button("Найти", 1001, availableGroup_);
    stopButton_ = Button("Стоп", 1003, availableGroup_);
    {
        auto* l = new QGridLayout(availableGroup_);
        l->addWidget(availableTree_, 0, 0, 1, 3);
        l->addWidget(scanLabel_, 1, 0);
        l->addWidget(progress_, 1, 1, 1, 2);
        l->addWidget(scanButton_, 2, 0);
        l->addWidget(stopButton_, 2, 1);
        l->addWidget(connectAvailable_, 2, 2);
    }

    searchGroup_ = Named(new QGroupBox(QStringLiteral("Поиск сервера по IP адресу"), this), 1136);
    address_ = Named(new QLineEdit(searchGroup_), 1140);
    // Checks only the shape while typing, so unfinished input such as "192.168." and even an empty
    // field is accepted, and "999" passes too. The real decision is made by ParseIPv4 in
    // SearchAddress.
    address_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^(\\d{1,3}(\\.\\d{0,3}){0,3})?$")), address_));
    timeoutLabel_ = Named(new QLabel(QStringLiteral("Таймаут:"), searchGroup_), 1134);
    timeout_ = Named(new QComboBox(searchGroup_), 1135);
    for (const int seconds : kTimeouts) timeout_->addItem(QString::number(seconds), seconds);
    search_ = Button("Найти", 1132, searchGroup_);
    {
        auto* l = new QHBoxLayout(searchGroup_);
        l->addWidget(address_, 1);
        l->addWidget(timeoutLabel_);
        l->addWidget(timeout_);
        l->addWidget(search_);
    }

    moveOne_ = Button(">", 1004, this);
    removeOne_ = Button("<", 1005, this);
    moveAll_ = Button(">>", 1006, this);
    removeAll_ = Button("<<", 1007, this);

    chosenGroup_ = Named(new QGroupBox(QStringLiteral("Выбранные сервера"), this), 1113);
    chosenTree_ = Tree(1142, chosenGroup_);
    connectChosen_ = Button("Подключиться", 1090, chosenGroup_);
    connectChosen_->setDefault(true);
    cachingBox_ = Named(new QCheckBox(QStringLiteral("Буфферизация данных"), chosenGroup_), 1002);
    // There is no current server yet; ChosenSelected enables the box once there is one.
    cachingBox_->setEnabled(false);
    sizeLabel_ = Named(new QLabel(QStringLiteral("Размер кэша (MB)"), chosenGroup_), 1141);
    sizeField_ = Named(new QLineEdit(chosenGroup_), 1100);
    folderLabel_ = Named(new QLabel(QStringLiteral("Каталог для кэша:"), chosenGroup_), 1146);
    folderButton_ = Button("открыть", 1145, chosenGroup_);
    folderField_ = Named(new QLineEdit(chosenGroup_), 1099);
    // The folder can change only through ChosenSelected or ChooseFolder, and the latter checks
    // that the path can be stored as Windows-1251.
    folderField_->setReadOnly(true);
    freeLabel_ = Named(new QLabel(QStringLiteral("Свободное место:"), chosenGroup_), 1147);
    freeLabel_->setWordWrap(true);  // a large disk's figure does not fit the column
    acceptCache_ = Button("Принять изменения", 1148, chosenGroup_);
    {
        auto* l = new QGridLayout(chosenGroup_);
        l->addWidget(chosenTree_, 0, 0, 1, 2);
        l->addWidget(connectChosen_, 1, 1);
        l->addWidget(cachingBox_, 2, 0, 1, 2);
        l->addWidget(sizeLabel_, 3, 0);
        l->addWidget(sizeField_, 3, 1);
        l->addWidget(folderLabel_, 4, 0, 1, 2);
        l->addWidget(folderField_, 5, 0);
        l->addWidget(folderButton_, 5, 1);
        l->addWidget(freeLabel_, 6, 0, 1, 2);
        l->addWidget(acceptCache_, 7, 0, 1, 2);
        l->setColumnStretch(0, 1);
    }
    EnableCacheControls(false);

    localMode_ = Button("Локальный Режим", 1000, this);
    cancel_ = Button("Отмена", 2, this);
    clearCache_ = Button("Очистка кэша", 1152, this);

    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    for (QPushButton* b : {moveOne_, removeOne_, moveAll_, removeAll_}) {
        b->setFixedWidth(36);
        arrows->addWidget(b);
    }
    arrows->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(availableGroup_, 1);
    middle->addLayout(arrows);
    middle->addWidget(chosenGroup_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(clearCache_);
    bottom->addStretch();
    bottom->addWidget(localMode_);
    bottom->addWidget(cancel_);
    auto* top = new QVBoxLayout(this);
    top->addLayout(middle, 1);
    top->addWidget(searchGroup_);
    top->addLayout(bottom);

    connect(scanButton_, &QPushButton::clicked, this, &CNetworkDlg::StartScan);
    // Only asks the scan to end and does not wait for it, so the window stays responsive.
    connect(stopButton_, &QPushButton::clicked, this, [this] { scan_.Stop(); });
    connect(search_, &QPushButton::clicked, this, &CNetworkDlg::SearchAddress);
    connect(moveOne_, &QPushButton::clicked, this, &CNetworkDlg::MoveOne);
    connect(moveAll_, &QPushButton::clicked, this, &CNetworkDlg::MoveAll);
    connect(removeOne_, &QPushButton::clicked, this, &CNetworkDlg::RemoveOne);
    connect(removeAll_, &QPushButton::clicked, this, &CNetworkDlg::RemoveAll);
    // Selecting a row, by the user or by the tree itself, is what changes the current server. Code
    // that refills or preselects the tree blocks this signal and calls ChosenSelected on its own.
    connect(chosenTree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { ChosenSelected(item); });
    connect(cachingBox_, &QCheckBox::clicked, this, &CNetworkDlg::CachingClicked);
    connect(folderButton_, &QPushButton::clicked, this, &CNetworkDlg::ChooseFolder);
    connect(acceptCache_, &QPushButton::clicked, this, &CNetworkDlg::AcceptCacheSettings);
    connect(clearCache_, &QPushButton::clicked, this, &CNetworkDlg::ShowCacheList);
    connect(localMode_, &QPushButton::clicked, this, &CNetworkDlg::LocalMode);
    connect(cancel_, &QPushButton::clicked, this, &CNetworkDlg::reject);
    connect(connectAvailable_, &QPushButton::clicked, this,
            [this] { ConnectFrom(availableTree_, available_); });
    connect(connectChosen_, &QPushButton::clicked, this, [this] { ConnectFrom(chosenTree_, chosen_); });

    // The records go straight into the list, without the check for equal names that AddChosen
    // makes, so the file's entries and their order are kept as read.
    for (wire::ServerRecord& record : ReadServerList(ListPath())) {
        chosen_.push_back(std::make_shared<wire::ServerRecord>(std::move(record)));
    }
}

CNetworkDlg::~CNetworkDlg() {
    // The scan posts to this dialog until it has ended.
    scan_.Stop();
    scan_.Join();
}

// Built anew from home_ on each call, so a list written after SetHomeFolder goes to the new
// folder.
std::string CNetworkDlg::ListPath() const {
    return (std::filesystem::path(home_) / kServerListName).string();
}

// Keeps the lookup for texts made later, such as messages and the free space line, and relabels
// everything now. OnInitDialog also calls it with the stored lookup itself, so the argument may be
// texts_.
void CNetworkDlg::SetTexts(const TextLookup& texts) {
    texts_ = texts;
    author_->SetTexts(texts);
    // An entry the language file leaves empty shows the template's text.
    const auto apply = [this](auto* widget, TextId text, const char* fallback) {
        widget->setText(TextOr(texts_, text, fallback));
    };
    setWindowTitle(TextOr(texts_, TextId::NetworkCaption, "Подключение"));
    availableGroup_->setTitle(TextOr(texts_, TextId::NetworkAvailableServers, "Список доступных серверов"));
    chosenGroup_->setTitle(TextOr(texts_, TextId::NetworkChosenServers, "Выбранные сервера"));
    searchGroup_->setTitle(TextOr(texts_, TextId::NetworkSearchByAddress, "Поиск сервера по IP адресу"));
    apply(connectAvailable_, TextId::NetworkConnectAvailable, "Подключиться");
    apply(connectChosen_, TextId::NetworkConnectChosen, "Подключиться");
    apply(timeoutLabel_, TextId::NetworkTimeout, "Таймаут:");
    apply(search_, TextId::NetworkFind, "Найти");
    apply(scanButton_, TextId::NetworkFind, "Найти");
    apply(stopButton_, TextId::NetworkStop, "Стоп");
    apply(localMode_, TextId::NetworkLocalMode, "Локальный Режим");
    apply(cancel_, TextId::NetworkCancel, "Отмена");
    apply(cachingBox_, TextId::NetworkCaching, "Буфферизация данных");
    apply(sizeLabel_, TextId::NetworkCacheSize, "Размер кэша (MB)");
    apply(folderLabel_, TextId::NetworkCacheFolder, "Каталог для кэша:");
    apply(folderButton_, TextId::NetworkOpenFolder, "открыть");
    apply(acceptCache_, TextId::NetworkAcceptCache, "Принять изменения");
    apply(clearCache_, TextId::NetworkClearCache, "Очистка кэша");
    // The scan label tells what happened last ("Подключено" after a connection).
    apply(scanLabel_, scanLabelEntry_, scanLabelEntry_ == TextId::NetworkConnected ? "Подключено" : "Поиск:");
    // Words the figure already measured in the new language; the disk is not asked again.
    ShowFreeSpaceText();
    cacheList_->SetTexts(texts_);
    // Comes last because the room the layout needs depends on the texts just set.
    GrowToLayout(*this, kTemplateSize);
}

std::string CNetworkDlg::Text(TextId id) const {
    return texts_ ? texts_(id) : std::string();
}

// --- Opening and closing --------------------------------------------------------------------

void CNetworkDlg::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. They are not a new opening and must not reset the fields and the timeout.
    if (!event->spontaneous()) OnInitDialog();
    QDialog::showEvent(event);
}

// Prepares each opening: relabels, refills both trees from the lists, restores the current server
// and looks up the subnets again, since the machine's network may have changed.
void CNetworkDlg::OnInitDialog() {
    // Filled at the first opening only, as "temp" inside the home folder of that moment; a later
    // SetHomeFolder does not change it.
    if (defaultCacheFolder_.empty()) defaultCacheFolder_ = (std::filesystem::path(home_) / "temp").string();
    SetTexts(texts_);
    FillTree(chosenTree_, chosen_);
    FillTree(availableTree_, available_);
    // The current chosen server stays current across openings, and its fields show its settings
    // as they are now: the cache settings window may have changed them since.
    QTreeWidgetItem* currentItem = nullptr;
    for (std::size_t i = 0; i < chosen_.size(); ++i) {
        // Compares the pointers, not the contents: the same shared record is meant, even if its
        // settings have been edited since.
        if (chosen_[i] == current_) currentItem = chosenTree_->topLevelItem(static_cast<int>(i));
    }
    {
        // The signal is held back so that ChosenSelected runs exactly once, through the call
        // below. That call is needed anyway when no item matches, as the cache fields must then be
        // cleared.
        const QSignalBlocker block(chosenTree_);
        chosenTree_->setCurrentItem(currentItem);
    }
    ChosenSelected(currentItem);
    if (!scan_.Running()) progress_->setValue(0);
    subnets_ = ScanSubnets();
    timeout_->setCurrentIndex(0);
}

// Both accept() and reject() end here, so the chosen list is saved on Cancel as well as on OK.
void CNetworkDlg::done(int result) {
    WriteList();
    QDialog::done(result);
}

void CNetworkDlg::reject() {
    // Cancel is disabled while a scan runs; Escape and the window's close follow it.
    if (scan_.Running()) return;
    QDialog::reject();
}

// Copies the shared records into plain values, in list order, which is the form the file writer
// takes.
void CNetworkDlg::WriteList() {
    std::vector<wire::ServerRecord> records;
    for (const Record& r : chosen_) records.push_back(*r);
    WriteServerList(ListPath(), records);  // a failed write keeps the file before it
}

// --- Trees ------------------------------------------------------------------------------------

QTreeWidgetItem* CNetworkDlg::AddItem(QTreeWidget* tree, const wire::ServerRecord& record) {
    // Passing the tree as parent appends the item as the last top-level row. Callers append the
    // record to the end of its list too, which keeps row and index in step.
    auto* item = new QTreeWidgetItem(tree, QStringList{DisplayName(record)});
    item->setIcon(0, serverIcon_);
    item->setSizeHint(0, QSize(0, kItemHeight));
    return item;
}

// Row i must stand for list[i], because the selection handlers turn an item's row into a list
// index. Signals are blocked so that clearing and refilling does not change the current server
// halfway.
void CNetworkDlg::FillTree(QTreeWidget* tree, const std::vector<Record>& list) {
    const QSignalBlocker block(tree);
    tree->clear();
    for (const Record& r : list) AddItem(tree, *r);
}

// Names are compared without regard to case, and the address plays no part: with "Cam1" chosen, a
// server called "CAM1" is dropped silently even if its address differs.
void CNetworkDlg::AddChosen(const Record& record) {
    const QString name = DisplayName(*record);
    for (const Record& r : chosen_) {
        if (DisplayName(*r).compare(name, Qt::CaseInsensitive) == 0) return;
    }
    chosen_.push_back(record);
    AddItem(chosenTree_, *record);
}

// Despite the name, the server also stays in the available list; both lists then point to the same
// record.
void CNetworkDlg::MoveOne() {
    const QList<QTreeWidgetItem*> selected = availableTree_->selectedItems();
    if (selected.isEmpty()) return;
    const int i = availableTree_->indexOfTopLevelItem(selected.front());
    if (i >= 0 && i < static_cast<int>(available_.size())) AddChosen(available_[static_cast<std::size_t>(i)]);
}

void CNetworkDlg::MoveAll() {
    for (const Record& r : std::vector<Record>(available_)) AddChosen(r);
}

void CNetworkDlg::RemoveOne() {
    const QList<QTreeWidgetItem*> selected = chosenTree_->selectedItems();
    if (selected.isEmpty()) return;
    const int i = chosenTree_->indexOfTopLevelItem(selected.front());
    if (i < 0 || i >= static_cast<int>(chosen_.size())) return;
    chosen_.erase(chosen_.begin() + i);
    delete selected.front();  // the tree selects its neighbour, which becomes current
    // An empty tree has no neighbour to become current, so the cache settings are cleared here.
    if (chosenTree_->topLevelItemCount() == 0) ChosenSelected(nullptr);
}

void CNetworkDlg::RemoveAll() {
    // The list is emptied before the tree, so a selection change reported during the clearing
    // finds no record and ends in the branch of ChosenSelected that resets everything.
    chosen_.clear();
    chosenTree_->clear();
    ChosenSelected(nullptr);
}

// --- Cache settings of the current chosen server ----------------------------------------------

void CNetworkDlg::EnableCacheControls(bool on) {
    // The caching box is left out on purpose of use: it must stay usable while caching is off, or
    // caching could not be switched on again.
    for (QWidget* w : std::initializer_list<QWidget*>{sizeLabel_, folderLabel_, freeLabel_, sizeField_,
                                                      folderField_, folderButton_, acceptCache_}) {
        w->setEnabled(on);
    }
}

// Makes the item's record current and loads its settings into the fields. A null item, or a row
// without a record, becomes "no current server".
void CNetworkDlg::ChosenSelected(QTreeWidgetItem* item) {
    const int i = item ? chosenTree_->indexOfTopLevelItem(item) : -1;
    if (i < 0 || i >= static_cast<int>(chosen_.size())) {
        // A server no longer chosen is no longer current: its settings cannot be edited or saved.
        current_.reset();
        cachingBox_->setChecked(false);
        cachingBox_->setEnabled(false);
        EnableCacheControls(false);
        return;
    }
    current_ = chosen_[static_cast<std::size_t>(i)];
    cachingBox_->setEnabled(true);
    // setChecked does not emit clicked, so CachingClicked does not run and loading a record never
    // writes to it.
    cachingBox_->setChecked(current_->caching != 0);
    EnableCacheControls(current_->caching != 0);
    cacheSize_ = current_->cacheMegabytes;
    sizeField_->setText(QString::number(cacheSize_));
    folderField_->setText(Q(FolderOf(*current_)));
    if (current_->cacheFolder.empty()) {
        // Without a folder there is no disk to ask, so an earlier server's figure is dropped and
        // the bare label shown.
        shownFreeMb_.reset();
        ShowFreeSpaceText();
    } else {
        ShowFreeSpace(FolderOf(*current_));
    }
}

// The flag goes into the record at once, while size and folder wait for AcceptCacheSettings. The
// file follows when the dialog closes.
void CNetworkDlg::CachingClicked(bool on) {
    EnableCacheControls(on);
    if (current_) current_->caching = on ? 1 : 0;
}

std::int64_t CNetworkDlg::FreeMegabytes(const std::string& folder) const {
    // A cache folder is made when first used: until then its disk is its nearest folder's.
    std::filesystem::path path(folder);
    std::error_code ec;
    // Climbs towards the root until a folder exists: for "/data/cache/new" with only "/data"
    // present, "/data" is asked about. A root is its own parent and a bare relative name has none,
    // so both end the loop. The error_code form keeps an unreadable path from throwing.
    while (!path.empty() && !std::filesystem::is_directory(path, ec) && path.has_parent_path() &&
           path.parent_path() != path) {
        path = path.parent_path();
    }
    const std::optional<std::uint64_t> bytes = freeSpace_ ? freeSpace_(path.string()) : std::nullopt;
    // Rounds down to whole megabytes: 157,286,399 bytes, one short of 150 MB, give 149. An unknown
    // amount counts as 0, which makes AcceptCacheSettings refuse any size.
    return bytes ? static_cast<std::int64_t>(*bytes / (1024 * 1024)) : 0;
}

void CNetworkDlg::ShowFreeSpace(const std::string& folder) {
    shownFreeMb_ = FreeMegabytes(folder);
    ShowFreeSpaceText();
}

// Tests whether a figure exists, not whether it is zero, so a full disk still shows "0 MB".
void CNetworkDlg::ShowFreeSpaceText() {
    freeLabel_->setText(
        shownFreeMb_ ? TextOr(texts_, TextId::NetworkFreeSpace, "Свободное место: %1 MB").arg(*shownFreeMb_)
                     : TextOr(texts_, TextId::CacheFreeSpaceLabel, "Свободное место:"));
}

// Changes only the field and the free space line. The record takes the folder when the changes are
// accepted, and selecting another server before that discards it.
void CNetworkDlg::ChooseFolder() {
    const std::optional<std::string> folder =
        prompts_.OpenFolder(TextOr(texts_, TextId::CacheFolderTitle, "Каталог для кэша").toStdString(),
                            folderField_->text().toStdString());
    if (!folder) return;
    // The server list stores folders as Windows-1251, so a path that cannot be converted is
    // refused here and the field keeps its earlier value.
    if (!Cp1251::FromUtf8(*folder)) {
        prompts_.Message(
            TextOr(texts_, TextId::CacheFolderNotInServerList,
                   "Путь к каталогу кэша содержит символы, которые нельзя сохранить в списке серверов")
                .toStdString(),
            {}, Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    folderField_->setText(Q(*folder));
    ShowFreeSpace(*folder);
}

// Checks the number and its range first, then the disk space, and only then changes the record, so
// a refused input leaves the stored settings untouched. The file is written when the dialog
// closes.
void CNetworkDlg::AcceptCacheSettings() {
    bool number = false;
    const long long size = sizeField_->text().trimmed().toLongLong(&number);
    if (!number || size < kMinCacheMb || size > kMaxCacheMb) {
        prompts_.Message(TextOr(texts_, TextId::WholeNumberInRange, "Введите целое число от %1 до %2.")
                             .arg(kMinCacheMb)
                             .arg(kMaxCacheMb)
                             .toStdString(),
                         {}, Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    if (!current_) return;
    const std::string folder = folderField_->text().toStdString();
    // The cache must leave some room: with 500 MB free, 500 is refused and 499 accepted. On
    // refusal the field returns to the last good size.
    if (size >= FreeMegabytes(folder)) {
        sizeField_->setText(QString::number(cacheSize_));
        prompts_.Message(TextOr(texts_, TextId::CacheNoDiskSpace,
                                "Недостаточно свободного дискового пространства для организации кэша")
                             .toStdString(),
                         {}, Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    // The cast cannot overflow, since the range check has limited the size to kMaxCacheMb.
    cacheSize_ = static_cast<int>(size);
    current_->cacheFolder = Cp1251::FromUtf8(folder).value_or(current_->cacheFolder);
    current_->cacheMegabytes = cacheSize_;
    current_->caching = cachingBox_->isChecked() ? 1 : 0;
}

bool CNetworkDlg::CopyCurrentServer(wire::ServerRecord& out) const {
    if (!current_) return false;
    out = *current_;
    return true;
}

// Overwrites the shared record in place, so both lists see the change and current_ keeps pointing
// to the same object. The file is written at once rather than at the next closing. Without a
// current server nothing happens.
void CNetworkDlg::SetCurrentServer(const wire::ServerRecord& record) {
    if (!current_) return;
    *current_ = record;
    WriteList();
}

void CNetworkDlg::ShowCacheList() {
    // The cache dialog is reused between openings, so its old lines go first.
    cacheList_->ClearLines();
    for (const Record& r : chosen_) cacheList_->AddServer(*r);
    cacheList_->Show();
}

// --- Scan and search ------------------------------------------------------------------------

int CNetworkDlg::TimeoutMs() const {
    return timeout_->currentData().toInt() * 1000;
}

std::string CNetworkDlg::DefaultFolderOfRecords() const {
    // A home folder that Windows-1251 cannot spell gives new records no folder: the user picks one.
    return Cp1251::FromUtf8(defaultCacheFolder_).value_or(std::string());
}

void CNetworkDlg::StartScan() {
    if (scan_.Running()) return;
    // Remembered so that SetTexts can word the label correctly after a change of language.
    scanLabelEntry_ = TextId::NetworkSearching;
    scanLabel_->setText(TextOr(texts_, TextId::NetworkSearching, "Поиск:"));
    // The scan has its own timeout for each address; the combo box applies to the address search
    // and to connecting.
    scan_.Start(*this, subnets_, DefaultFolderOfRecords(), scanTimeoutMs_);
}

// Text that is no address empties the available list and gives the message for an address without
// a server.
void CNetworkDlg::SearchAddress() {
    const std::optional<platform::IPv4> address =
        platform::ParseIPv4(address_->text().trimmed().toStdString());
    if (!address) {
        ClearServers();
        ShowMessage(TextId::AddressHasNoServer);
        return;
    }
    SearchByAddress(*this, *address, TimeoutMs(), DefaultFolderOfRecords());
}

// Lets the DiscoveryView methods be called from either thread. A queued call runs after the caller
// has moved on, so it must capture its data by value, never by reference.
void CNetworkDlg::OnWindowThread(std::function<void()> call) {
    if (QThread::currentThread() == thread()) {
        call();
    } else {
        PostToThread(this, std::move(call));
    }
}

void CNetworkDlg::ShowMessage(TextId text) {
    OnWindowThread([this, text] { prompts_.Message(MessageText(text)); });
}

std::string CNetworkDlg::MessageText(TextId id) const {
    // The texts the exchange reports, for a language file that lacks them.
    static const std::pair<TextId, const char*> kFallbacks[] = {
        {TextId::AccessDenied, "В доступе отказано: неверное имя пользователя или пароль."},
        {TextId::ServerDidNotAnswer, "Сервер не ответил."},
        {TextId::RequestNotSent, "Не удалось отправить запрос серверу."},
        {TextId::ServerUnreachable, "Не удалось подключиться к серверу."},
        {TextId::ServerHasNoArchive, "На сервере нет архива."},
        {TextId::AddressHasNoServer, "По этому адресу сервер не найден."}};
    // An entry listed above falls back to its Russian text; any other comes straight from the
    // table and may be empty.
    for (const auto& [known, fallback] : kFallbacks) {
        if (known == id) return TextOr(texts_, id, fallback).toStdString();
    }
    return Text(id);
}

void CNetworkDlg::ClearServers() {
    OnWindowThread([this] {
        available_.clear();
        availableTree_->clear();
    });
}

void CNetworkDlg::AddServer(const wire::ServerRecord& record) {
    // The record is copied into the call because the reference may be gone by the time a queued
    // call runs. The list then gets a shared record of its own.
    OnWindowThread([this, record] {
        available_.push_back(std::make_shared<wire::ServerRecord>(record));
        AddItem(availableTree_, record);
    });
}

void CNetworkDlg::SetProgress(int percent) {
    OnWindowThread([this, percent] { progress_->setValue(percent); });
}

void CNetworkDlg::SetButtonsEnabled(bool enabled) {
    OnWindowThread([this, enabled] {
        // The stop button is not among these, so it stays usable while the scan has the others
        // disabled.
        for (QPushButton* b : {scanButton_, connectAvailable_, localMode_, cancel_, search_})
            b->setEnabled(enabled);
    });
}

// Unlike the other view methods this one is not queued, because the caller needs the answer. It
// opens a dialog, so it must be called on the window thread.
bool CNetworkDlg::AskCredentials(std::string& user, std::string& password) {
    return author_->Ask(user, password);
}

// --- Leaving ----------------------------------------------------------------------------------

void CNetworkDlg::LocalMode() {
    // The other outputs keep what an earlier connection left, so NetworkMode has to be read first.
    networkMode_ = 0;
    accept();
}

// Logs on to the server selected in the given tree, where `list` must be that tree's own list.
// Nothing selected means nothing happens beyond ending the scan; a failed logon leaves the dialog
// open.
void CNetworkDlg::ConnectFrom(QTreeWidget* tree, const std::vector<Record>& list) {
    const int timeoutMs = TimeoutMs();
    // A running scan ends before its next address; waiting for it (rather than for a fixed
    // second) means it has surely ended.
    scan_.Stop();
    scan_.Join();
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty()) return;
    const int i = tree->indexOfTopLevelItem(selected.front());
    if (i < 0 || i >= static_cast<int>(list.size())) return;
    // Cleared before the attempt, so that an earlier successful connection does not count if this
    // one fails.
    networkMode_ = 0;
    // Holds its own share of the record, which therefore stays alive even if the list changes
    // while the logon is asking the user.
    const Record record = list[static_cast<std::size_t>(i)];
    serverName_ = Cp1251::ToUtf8(record->name);
    const std::string dotted = Dotted(record->address);

    const AuthOutcome outcome = Authorize(*this, AddressOf(record->address), timeoutMs);
    if (outcome.kind != AuthOutcome::Kind::Authorized) {
        // The dialog stays open for another try; a failure the exchange has no text for is told here.
        if (!outcome.detail.empty()) {
            const QString detail = outcome.detailEntry
                                       ? TextOr(texts_, *outcome.detailEntry, outcome.detailFallback)
                                       : Q(outcome.detail);
            // The inner arg puts the number into the detail first, then the result goes into the
            // sentence: "Code %1" with 5 becomes "Code 5", which replaces the %1 of the message.
            prompts_.Message(TextOr(texts_, TextId::AuthorizationImpossible, "Авторизация невозможна: %1")
                                 .arg(detail.arg(outcome.detailNumber))
                                 .toStdString());
        }
        return;
    }

    scanLabelEntry_ = TextId::NetworkConnected;
    scanLabel_->setText(TextOr(texts_, TextId::NetworkConnected, "Подключено"));
    roots_ = outcome.roots;
    // A server without roots offers nothing to open: the user is told, and the dialog still closes
    // with OK, but in local mode.
    if (!roots_.empty()) {
        networkMode_ = 1;
        serverAddress_ = dotted;
    } else {
        prompts_.Message(MessageText(TextId::ServerHasNoArchive));
    }
    // The cache settings are those of the server last selected in the chosen tree, or none.
    caching_ = current_ && current_->caching != 0;
    // caching_ is true only with a current server, so the pointer is valid here. Without caching,
    // folder and size are emptied so that values of an earlier connection do not remain.
    cacheFolderOut_ = caching_ ? FolderOf(*current_) : std::string();
    cacheSizeOut_ = caching_ ? current_->cacheMegabytes : 0;
    accept();
}

}  // namespace tovira::ui
