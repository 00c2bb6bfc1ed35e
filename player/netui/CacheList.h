#pragma once
// CCacheList, the network cache dialog (template 233, "Сетевой кэш"): every chosen server with
// the dates it has cached, and the clearing of one date or of a whole server's cache.

#include <QDialog>
#include <string>
#include <vector>

#include "Prompts.h"
#include "Wire.h"
#include "netui/NetTexts.h"

class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace tovira::ui {

class CCacheList : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kMaxLines = 1024;
    static constexpr int kItemHeight = 22;
    struct Line {
        std::string cacheFolder;  // the cache base folder, UTF-8
        std::string address;      // dotted
        std::string name;         // UTF-8
    };

    explicit CCacheList(Prompts& prompts, QWidget* parent = nullptr);
    // The texts of the language in use; an open dialog is relabelled at once.
    void SetTexts(const ui::TextLookup& texts);

    void ClearLines() { lines_.clear(); }
    // Lines beyond kMaxLines are not added (false).
    bool AddLine(const std::string& cacheFolder, const std::string& address, const std::string& name);
    // A chosen server's line from its record (whose texts are Windows-1251).
    bool AddServer(const wire::ServerRecord& record);
    const std::vector<Line>& Lines() const { return lines_; }

    // Fills the tree and shows the dialog modally.
    int Show();
    // The tree as the dialog opens: one item per line, its cached dates below it.
    void Fill();
    // "Очистить": deletes the selected date's or server's cache; nothing without a selection.
    void ClearSelected();

    QTreeWidget& Tree() { return *tree_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The folder an item stands for; empty when it stands for none.
    std::string FolderOf(const QTreeWidgetItem& item) const;

    Prompts& prompts_;
    std::vector<Line> lines_;
    QTreeWidget* tree_;
    QPushButton* clear_;
    QPushButton* close_;
    ui::TextLookup texts_;
};

}  // namespace tovira::ui
