// The cache dialogs over a real cache tree in a temporary folder: which folders count as cached
// dates, what clearing a date or a server deletes (and what it must never reach), and the
// cache settings dialog's fields, folder choice and outputs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "CacheList.h"
#include "CacheSize.h"
#include "ChildById.h"
#include "Cp1251.h"
#include "TestSupport.h"
#include "WidgetsEnvironment.h"
#include "net/CacheFolders.h"

namespace tovira::test {
using ui::CCacheList;
using ui::CCacheSize;
using ui::RunCacheSizeDialog;
namespace {

namespace fs = std::filesystem;

constexpr const char* kFirst = "192.168.0.10";
constexpr const char* kSecond = "10.0.0.1";

// One slot file in a date folder of a server's cache.
void CacheSlot(const std::string& serverFolder, const std::string& date) {
    // Neither the server's folder nor the date's is made beforehand; both come into being with
    // these writes.
    WriteBytes(serverFolder + "/" + date + "/cam0/300.vid", "video");
    WriteBytes(serverFolder + "/" + date + "/cam0/300.idx", "index");
}

// Sorted, so that the comparisons do not depend on the order in which the folders were read.
std::vector<std::string> Children(const QTreeWidgetItem& item) {
    std::vector<std::string> names;
    for (int i = 0; i < item.childCount(); ++i) names.push_back(item.child(i)->text(0).toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// Each number of the address becomes two hex digits: 192, 168, 0, 10 give c0, a8, 00, 0a. A slash
// at the end of the base is not doubled. A bad address or an empty base gives an empty string
// rather than a path that points somewhere else.
TEST(CacheFoldersTest, ServerFolderIsTheAddressInHexBelowTemp) {
    EXPECT_EQ(ServerCacheFolder("/c", "192.168.0.10"), "/c/Temp/c0a8000a");
    EXPECT_EQ(ServerCacheFolder("/c/", "10.0.0.1"), "/c/Temp/0a000001");
    EXPECT_EQ(ServerCacheFolder("/c", "not an address"), "");
    EXPECT_EQ(ServerCacheFolder("", "10.0.0.1"), "");
    EXPECT_EQ(DottedAddress({10, 0, 0, 1}), "10.0.0.1");
}

class CacheListTest : public ::testing::Test {
  protected:
    // The order of these members matters: base is built from dir, the two server folders from
    // base, and the list is constructed with prompts. Members are initialized as declared and
    // destroyed in reverse, so the list goes before the prompts.
    TempDir dir;
    std::string base = dir / "cache";
    std::string first = ServerCacheFolder(base, kFirst);
    std::string second = ServerCacheFolder(base, kSecond);
    ScriptedPrompts prompts;
    CCacheList list{prompts};

    void SetUp() override {
        CacheSlot(first, "12-05-2024");
        CacheSlot(first, "13-05-2024");
        // Not dates: a name beginning with a letter, a name of 9 characters, a file.
        fs::create_directories(first + "/abcdefghij");
        // With abcdefghij above, which has the ten characters of a date, this shows that neither
        // the length nor the leading digits are enough alone.
        fs::create_directories(first + "/12-05-202");
        // The name is a proper date; only being a file keeps it off the list.
        WriteBytes(first + "/14-05-2024", "a file");
        CacheSlot(second, "01-01-2025");
        list.AddLine(base, kFirst, "Склад");
        list.AddLine(base, kSecond, "Office");
        list.AddLine(dir / "nowhere", "10.0.0.2", "Empty");
        list.Fill();
    }
    QTreeWidgetItem& Server(int i) { return *list.Tree().topLevelItem(i); }
    // Sets both the current item and the selected flag, so the tests hold whichever of the two the
    // list goes by.
    void Select(QTreeWidgetItem& item) {
        list.Tree().setCurrentItem(&item);
        item.setSelected(true);
    }
};

TEST_F(CacheListTest, ListsEveryServerWithOnlyItsDateFolders) {
    ASSERT_EQ(list.Tree().topLevelItemCount(), 3);
    EXPECT_EQ(Server(0).text(0).toStdString(), "Склад [192.168.0.10]");
    EXPECT_EQ(Children(Server(0)), (std::vector<std::string>{"12-05-2024", "13-05-2024"}));
    EXPECT_EQ(Children(Server(1)), (std::vector<std::string>{"01-01-2025"}));
    // A cache folder that does not exist lists no dates.
    EXPECT_EQ(Server(2).childCount(), 0);
}

TEST_F(CacheListTest, ClearingADateDeletesItsFolderAndItem) {
    QTreeWidgetItem* date = Server(0).child(0);
    // The name is copied before the click, because clearing removes the item and the pointer must
    // not be used afterwards. Which of the two dates comes first does not matter here.
    const std::string name = date->text(0).toStdString();
    Select(*date);
    list.findChild<QPushButton*>(QStringLiteral("id1000"))->click();
    EXPECT_FALSE(fs::exists(first + "/" + name));
    EXPECT_EQ(Server(0).childCount(), 1);
    EXPECT_TRUE(fs::exists(first + "/abcdefghij"));  // the rest of the server's cache stays
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Кэш очищен"});
}

TEST_F(CacheListTest, ClearingAServerDeletesItsWholeCacheFolderOnly) {
    Select(Server(0));
    list.ClearSelected();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(Server(0).childCount(), 0);
    // The server's own item stays although its folder is gone; only its dates are removed.
    EXPECT_EQ(list.Tree().topLevelItemCount(), 3);
    EXPECT_TRUE(fs::exists(second + "/01-01-2025/cam0/300.vid"));
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Кэш очищен"});
    // Opened again, the server is listed without dates.
    list.Fill();
    EXPECT_EQ(Server(0).childCount(), 0);
    EXPECT_EQ(Server(1).childCount(), 1);
}

TEST_F(CacheListTest, WithoutASelectionNothingHappens) {
    list.Tree().setCurrentItem(nullptr);
    list.ClearSelected();
    EXPECT_TRUE(fs::exists(first + "/12-05-2024"));
    EXPECT_TRUE(prompts.Texts().empty());
}

TEST_F(CacheListTest, ADateNamedLinkIsNeverFollowedOutOfTheCache) {
    const std::string outside = dir / "precious";
    WriteBytes(outside + "/keep.txt", "keep");
    fs::create_directory_symlink(outside, first + "/20-05-2024");
    // SetUp filled the tree before the link existed, so it has to be filled again.
    list.Fill();
    QTreeWidgetItem* link = nullptr;
    // Found by its text, since the position among the dates is not something the test relies on.
    for (int i = 0; i < Server(0).childCount(); ++i) {
        if (Server(0).child(i)->text(0) == QStringLiteral("20-05-2024")) link = Server(0).child(i);
    }
    // Besides guarding the dereference, this proves that the link is listed as a date. Otherwise
    // the clearing below would pass without having tried anything.
    ASSERT_NE(link, nullptr);
    Select(*link);
    list.ClearSelected();
    EXPECT_EQ(ReadBytes(outside + "/keep.txt"), "keep");
    // Clearing the whole server removes the link itself, still not what it points to.
    Select(Server(0));
    list.ClearSelected();
    // The server's folder can only be gone if the link in it was removed too, while the file
    // behind the link survives.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(ReadBytes(outside + "/keep.txt"), "keep");
}

TEST(CacheListLines, AtMost1024LinesAndRecordsGiveTheirTexts) {
    ScriptedPrompts prompts;
    CCacheList list(prompts);
    // The same line is added over and over and each one counts, so the limit is on lines, not on
    // different servers.
    for (int i = 0; i < CCacheList::kMaxLines; ++i) ASSERT_TRUE(list.AddLine("/c", "10.0.0.1", "s"));
    EXPECT_FALSE(list.AddLine("/c", "10.0.0.1", "one more"));
    // Without this the list would still be full; emptied, it puts the record's line at index 0.
    list.ClearLines();
    wire::ServerRecord record;
    // The record holds Windows-1251 bytes while the list's lines are compared as UTF-8, so the
    // name and the folder must be converted on the way in.
    record.name = *Cp1251::FromUtf8("Склад");
    record.address = {127, 0, 0, 9};
    record.cacheFolder = *Cp1251::FromUtf8("/кэш");
    ASSERT_TRUE(list.AddServer(record));
    EXPECT_EQ(list.Lines()[0].name, "Склад");
    EXPECT_EQ(list.Lines()[0].address, "127.0.0.9");
    EXPECT_EQ(list.Lines()[0].cacheFolder, "/кэш");
}

class CacheSizeTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string base = dir / "cache";
    // The address must be the one SetUp puts into the record, because the dialog has only the
    // record and the date to find this folder by.
    std::string server = ServerCacheFolder(base, "127.0.0.5");
    ScriptedPrompts prompts;
    CCacheSize dialog{prompts};
    wire::ServerRecord record;

    void SetUp() override {
        record.name = *Cp1251::FromUtf8("Касса");
        record.address = {127, 0, 0, 5};
        record.cacheFolder = base;
        record.cacheMegabytes = 100;
        CacheSlot(server, "12-05-2024");
        CacheSlot(server, "13-05-2024");
    }
    template <typename T>
    T& Control(int id) {
        // The id must belong to a child of type T.
        return *ChildById<T>(&dialog, id);
    }
    std::string Text(int id) { return Control<QLabel>(id).text().toStdString(); }
};

TEST_F(CacheSizeTest, OpeningShowsServerSizeFolderAndFreeSpace) {
    dialog.SetInputs(record, "12-05-2024");
    // SetInputs hands over the record and the date; the fields are looked at only after Prepare.
    dialog.Prepare();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Настройка кэша");
    EXPECT_EQ(Text(1153), "Сервер: Касса [127.0.0.5]");
    EXPECT_EQ(Control<QLineEdit>(1099).text().toStdString(), "100");
    EXPECT_EQ(Control<QLineEdit>(1100).text().toStdString(), base);
    EXPECT_TRUE(Control<QLineEdit>(1100).isReadOnly());
    const std::string free = Text(1154);
    // Searching backwards from position 0 can match only there, so this checks that the text
    // begins with the label. The number itself depends on the disk and cannot be fixed.
    EXPECT_EQ(free.rfind("Свободное место: ", 0), 0u) << free;
    EXPECT_EQ(free.substr(free.size() - 3), " Mb");
    EXPECT_NE(free, "Свободное место: 0 Mb");  // the temporary folder's disk answers
}

TEST_F(CacheSizeTest, ClearingEmptiesTheDateButKeepsItsFolder) {
    dialog.SetInputs(record, "12-05-2024");
    dialog.Prepare();
    Control<QPushButton>(1000).click();
    // This differs from the cache list, where clearing a date deletes the folder as well.
    EXPECT_TRUE(fs::is_directory(server + "/12-05-2024"));
    EXPECT_TRUE(fs::is_empty(server + "/12-05-2024"));
    EXPECT_TRUE(fs::exists(server + "/13-05-2024/cam0/300.vid"));
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Кэш очищен"});
}

TEST_F(CacheSizeTest, ADateThatIsNoDateNameClearsNothing) {
    const std::string outside = dir / "precious";
    WriteBytes(outside + "/keep.txt", "keep");
    // Empty, and names that would reach out of the server's cache folder.
    for (const std::string date : {"", "..", "1/../../..", "../../../precious"}) {
        // A new dialog with its own prompts for each name, so a message is charged to the name
        // that caused it.
        ScriptedPrompts quiet;
        CCacheSize d(quiet);
        d.SetInputs(record, date);
        d.ClearDate();
        EXPECT_TRUE(quiet.Texts().empty()) << date;
    }
    EXPECT_EQ(ReadBytes(outside + "/keep.txt"), "keep");
    EXPECT_TRUE(fs::exists(server + "/12-05-2024/cam0/300.vid"));
}

TEST_F(CacheSizeTest, ApplyTakesAWholeNumberOnly) {
    struct Case {
        const char* typed;
        bool taken;
        int size;
    };
    // No range is enforced here, not even against the free space: the day loading checks.
    const Case cases[] = {{"250", true, 250}, {" 30 ", true, 30},       {"999999999", true, 999999999},
                          {"-5", true, -5},   {"12a", false, 0},        {"", false, 0},
                          {"1.5", false, 0},  {"99999999999", false, 0}};
    for (const Case& c : cases) {
        ScriptedPrompts answers;
        CCacheSize d(answers);
        d.SetInputs(record, "12-05-2024");
        d.Prepare();
        d.findChild<QLineEdit*>(QStringLiteral("id1099"))->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(d.Apply(), c.taken) << c.typed;
        // A refused Apply must not finish the dialog, whose result stays at Rejected, the value it
        // starts with.
        EXPECT_EQ(d.result(), c.taken ? QDialog::Accepted : QDialog::Rejected) << c.typed;
        // Refusing shows a message and accepting shows none, so an empty list of texts goes with a
        // taken number.
        EXPECT_EQ(answers.Texts().empty(), c.taken) << c.typed;
        // The 0 in the refused cases is only a filler and is not compared.
        if (c.taken) {
            EXPECT_EQ(d.CacheSize(), c.size) << c.typed;
        }
    }
}

TEST_F(CacheSizeTest, AChosenFolderGoesIntoTheRecordAfterApply) {
    const std::string chosen = dir / "новый";
    fs::create_directories(chosen);
    // Just one path is scripted: the first click on the folder button takes it, and the second
    // finds none, which counts as cancelling.
    prompts.ScriptPath(chosen);
    dialog.SetInputs(record, "12-05-2024");
    dialog.Prepare();
    Control<QPushButton>(1001).click();
    EXPECT_EQ(Control<QLineEdit>(1100).text().toStdString(), chosen);
    // A cancelled chooser keeps the field.
    Control<QPushButton>(1001).click();
    EXPECT_EQ(Control<QLineEdit>(1100).text().toStdString(), chosen);
    Control<QLineEdit>(1099).setText(QStringLiteral("300"));
    ASSERT_TRUE(dialog.Apply());
    // The dialog works on its own values; the caller's record changes here. The name, which the
    // dialog cannot edit, must come through unchanged.
    dialog.CopyOutputs(record);
    EXPECT_EQ(Cp1251::ToUtf8(record.cacheFolder), chosen);
    EXPECT_EQ(record.cacheMegabytes, 300);
    EXPECT_EQ(Cp1251::ToUtf8(record.name), "Касса");
}

TEST_F(CacheSizeTest, AFolderNameTheRecordCannotHoldIsNotTaken) {
    // These characters do not exist in Windows-1251, the encoding in which the record keeps its
    // folder.
    prompts.ScriptPath(dir / "日本");
    dialog.SetInputs(record, "12-05-2024");
    dialog.Prepare();
    dialog.ChooseFolder();
    EXPECT_EQ(Control<QLineEdit>(1100).text().toStdString(), base);
    EXPECT_EQ(prompts.Texts().size(), 2u);  // the chooser and the refusal
}

TEST_F(CacheSizeTest, RunDialogChangesTheRecordOnlyAfterApply) {
    for (const int button : {1, 2}) {
        // Each round edits a fresh copy, so both start from 100 megabytes and the cancelled round
        // cannot see the 512 of the accepted one.
        wire::ServerRecord edited = record;
        // RunCacheSizeDialog does not return until the dialog is closed, so the clicks must be
        // queued before the call. The timer fires once the dialog's event loop runs, when the
        // dialog is the active modal widget.
        QTimer::singleShot(0, [button] {
            auto* d = qobject_cast<CCacheSize*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->findChild<QLineEdit*>(QStringLiteral("id1099"))->setText(QStringLiteral("512"));
            d->findChild<QPushButton*>(QStringLiteral("id%1").arg(button))->click();
        });
        const bool accepted = RunCacheSizeDialog(prompts, edited, "12-05-2024");
        EXPECT_EQ(accepted, button == 1);
        EXPECT_EQ(edited.cacheMegabytes, button == 1 ? 512 : 100);
    }
}

}  // namespace
}  // namespace tovira::test
