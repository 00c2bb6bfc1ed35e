/*
 * Shows the cached dates of each server as a two-level tree and deletes the folder behind the
 * selected item. AddLine and AddServer collect lines_, Fill turns them into items and looks on
 * disk for their date folders, and FolderOf leads from an item back to its folder. Items refer to
 * lines by index, so after lines_ changes the tree must be filled again, as Show does each time.
 */
#include "CacheList.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ArchiveFormat.h"
#include "Cp1251.h"
#include "NetBitmaps.h"
#include "net/CacheFolders.h"
#include "platform/Find.h"
#include "platform/Tree.h"
#include "uibase/OnScreen.h"
#include "uibase/TextFit.h"

namespace tovira::ui {
namespace {

constexpr int kLineRole = Qt::UserRole;  // on a server item: its line's index
constexpr QSize kTemplateSize(279, 301);

QString Qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace

CCacheList::CCacheList(Prompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts) {
    setObjectName(QStringLiteral("id233"));
    // At least the template's 186 x 185 dialog units; wider when a language's texts need it.
    setMinimumSize(kTemplateSize);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("id1150"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);  // lines and buttons
    tree_->setIconSize(QSize(20, 18));
    tree_->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(kItemHeight));
    clear_ = new QPushButton(this);
    clear_->setObjectName(QStringLiteral("id1000"));
    close_ = new QPushButton(this);
    close_->setObjectName(QStringLiteral("id2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(tree_, 1);
    auto* buttons = new QHBoxLayout;
    clear_->setMinimumSize(105, 25);
    close_->setMinimumSize(105, 25);
    buttons->addWidget(clear_);
    buttons->addStretch();
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    // Runs after the layout is complete, since it labels both buttons and sizes the dialog to what
    // the layout needs.
    SetTexts({});
    connect(clear_, &QPushButton::clicked, this, &CCacheList::ClearSelected);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

void CCacheList::SetTexts(const ui::TextLookup& texts) {
    // Kept because ClearSelected looks up its message later.
    texts_ = texts;
    setWindowTitle(ui::TextOr(texts_, TextId::CacheListCaption, "Сетевой кэш"));
    clear_->setText(ui::TextOr(texts_, TextId::CacheClear, "Очистить"));
    close_->setText(ui::TextOr(texts_, TextId::CacheListClose, "Закрыть"));
    ui::GrowToLayout(*this, kTemplateSize);
}

void CCacheList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui::KeepOnScreen(*this);
}

bool CCacheList::AddLine(const std::string& cacheFolder, const std::string& address,
                         const std::string& name) {
    // Tested before the push, so the 1024th line is taken and the 1025th refused; duplicates are
    // not looked for.
    if (lines_.size() >= static_cast<std::size_t>(kMaxLines)) return false;
    lines_.push_back({cacheFolder, address, name});
    return true;
}

bool CCacheList::AddServer(const wire::ServerRecord& record) {
    return AddLine(Cp1251::ToUtf8(record.cacheFolder), DottedAddress(record.address),
                   Cp1251::ToUtf8(record.name));
}

int CCacheList::Show() {
    Fill();
    return exec();
}

void CCacheList::Fill() {
    // Deletes the items of an earlier fill, which would otherwise be listed twice.
    tree_->clear();
    const QIcon serverIcon = ServerBitmap(), dateIcon = DateBitmap();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        auto* server = new QTreeWidgetItem(tree_, {Qs(line.name + " [" + line.address + "]")});
        server->setIcon(0, serverIcon);
        server->setData(0, kLineRole, static_cast<int>(i));
        const std::string folder = ServerCacheFolder(line.cacheFolder, line.address);
        // Without a folder the server still keeps its item, just with no dates below it.
        if (folder.empty()) continue;
        platform::FindFile find;
        for (bool more = find.First(archive::JoinPath(folder, "*.*")); more; more = find.Next()) {
            const platform::FindEntry& entry = find.Entry();
            if (!entry.isFolder || !IsCachedDateName(entry.name)) continue;
            auto* date = new QTreeWidgetItem(server, {Qs(entry.name)});
            date->setIcon(0, dateIcon);
        }
    }
    tree_->expandAll();
}

std::string CCacheList::FolderOf(const QTreeWidgetItem& item) const {
    // Only server items carry an index. A date item goes through its parent: for a date below the
    // third line, the parent holds 2 and lines_[2] gives the base folder.
    const QTreeWidgetItem* server = item.parent() ? item.parent() : &item;
    const int i = server->data(0, kLineRole).toInt();
    // The list can have been emptied since Fill, so the index is checked before use.
    if (i < 0 || static_cast<std::size_t>(i) >= lines_.size()) return {};
    const Line& line = lines_[static_cast<std::size_t>(i)];
    const std::string folder = ServerCacheFolder(line.cacheFolder, line.address);
    if (folder.empty() || !item.parent()) return folder;
    const std::string date = item.text(0).toStdString();
    return IsCachedDateName(date) ? archive::JoinPath(folder, date) : std::string();
}

void CCacheList::ClearSelected() {
    QTreeWidgetItem* item = tree_->currentItem();
    // An item can be current without being selected; only a real selection may decide what is
    // deleted.
    if (!item || !item->isSelected()) return;
    const std::string folder = FolderOf(*item);
    // The folder's last name may come from a listing: a link there is not followed.
    if (!folder.empty()) platform::DeleteTreeNoFollow(folder, true);
    // The tree is brought in line without a new disk scan. A date item goes, its destructor taking
    // it out of its parent; a server item stays, as its line is still in lines_.
    if (item->parent()) {
        delete item;
    } else {
        // takeChildren detaches the children and hands over their ownership, so they must be
        // deleted here.
        qDeleteAll(item->takeChildren());
    }
    prompts_.Message(ui::TextOr(texts_, TextId::CacheCleared, "Кэш очищен").toStdString());
}

}  // namespace tovira::ui
