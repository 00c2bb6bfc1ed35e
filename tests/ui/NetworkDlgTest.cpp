// The server connection dialog against a real kalmor on loopback: the scan of 127.0.0, search
// by address, the chosen list, the cache settings, the authorization and what the main frame
// does with its outcome.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ArchiveFixture.h"
#include "ChildById.h"
#include "CommandIds.h"
#include "FakeServer.h"
#include "KalmorFixture.h"
#include "MainFrame.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "WaitFor.h"
#include "WidgetsEnvironment.h"
#include "net/ServerList.h"
#include "netui/NetworkDlg.h"

namespace tovira::test {
using ui::CMainFrame;
namespace {

using ui::CNetworkDlg;

void Click(QWidget* parent, int id) {
    ChildById<QPushButton>(parent, id)->click();
}

QStringList Items(QTreeWidget* tree) {
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) names << tree->topLevelItem(i)->text(0);
    return names;
}

// Answers the authorization dialog the next time it shows: types the values and presses OK, or
// presses Cancel when `user` is nullopt. What the boxes showed when it opened is kept.
struct AuthorAnswer {
    AuthorAnswer(std::optional<std::string> u, std::optional<std::string> p)
        : user(std::move(u)), password(std::move(p)) {}
    std::optional<std::string> user, password;
    QString shownUser, shownPassword;
    bool masked = false;
    bool seen = false;
};

// The answer is filled in while the click that opens the dialog runs.
std::shared_ptr<AuthorAnswer> AnswerAuthor(std::optional<std::string> user,
                                           std::optional<std::string> password) {
    auto answer = std::make_shared<AuthorAnswer>(std::move(user), std::move(password));
    auto* timer = new QTimer;
    timer->setInterval(2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, deadline] {
        if (std::chrono::steady_clock::now() > deadline) {  // never shown: the test fails on `seen`
            timer->stop();
            timer->deleteLater();
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QStringLiteral("id195")) return;
        timer->stop();
        timer->deleteLater();
        auto* userBox = dialog->findChild<QLineEdit*>(QStringLiteral("id1090"));
        auto* passwordBox = dialog->findChild<QLineEdit*>(QStringLiteral("id1091"));
        answer->seen = true;
        answer->shownUser = userBox->text();
        answer->shownPassword = passwordBox->text();
        answer->masked = passwordBox->echoMode() == QLineEdit::Password;
        if (!answer->user) {
            dialog->reject();
            return;
        }
        userBox->setText(QString::fromStdString(*answer->user));
        passwordBox->setText(QString::fromStdString(*answer->password));
        dialog->accept();
    });
    timer->start();
    return answer;
}

// Entries 0 .. 130: the window text's parts, the dialog's and the messages' texts by number.
std::vector<std::string> Texts() {
    std::vector<std::string> lines;
    for (int k = 0; k <= 130; ++k) lines.push_back("text " + std::to_string(k));
    lines[37] = "Tovira";
    lines[38] = "Archive";
    lines[112] = "Server";
    return lines;
}

// As the text table answers: an entry beyond the file is empty.
std::string Entry(TextId id) {
    const int k = static_cast<int>(id);
    const std::vector<std::string> texts = Texts();
    return k >= 0 && static_cast<std::size_t>(k) < texts.size() ? texts[static_cast<std::size_t>(k)]
                                                                : std::string();
}

const std::string kServer = "Пост 1";  // kalmor's Servername
const std::string kUser = "operator", kPassword = "s3cret-word";

// Once the dialog runs: finds the server at 127.0.0.1, connects to it from the available tree
// and logs in.
void ConnectByAddressOnceShown(CNetworkDlg& net) {
    QTimer::singleShot(0, [&net] {
        ChildById<QLineEdit>(&net, 1140)->setText(QStringLiteral("127.0.0.1"));
        Click(&net, 1132);
        auto* tree = ChildById<QTreeWidget>(&net, 1143);
        tree->setCurrentItem(tree->topLevelItem(0));
        AnswerAuthor(kUser, kPassword);
        Click(&net, 1089);
    });
}

class NetworkDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.values["Servername"] = kServer;
        world.values["ScanSubnets"] = "127.0.0";
        std::filesystem::create_directories(world.root + "/07-04-2005");
        world.WriteUsers({kalmortest::UserRecord(kUser, kPassword, {"127.0.0.1"})});
        world.WriteSettings();  // the player reads ScanSubnets and the ports from the same key
    }
    void TearDown() override {
        dialog.reset();
        if (kalmor) kalmor->Stop();
    }
    void StartServer() {
        kalmor = kalmortest::StartKalmor(world);
        ASSERT_TRUE(kalmor);
    }
    // The dialog as the main frame holds it, shown without blocking.
    void Open() {
        if (!dialog) {
            dialog = std::make_unique<CNetworkDlg>(prompts, home.str());
            dialog->SetTexts([](TextId id) { return Entry(id); });
            dialog->SetScanTimeout(20);
        }
        dialog->show();
    }
    void Scan() {
        Click(dialog.get(), 1001);
        ASSERT_TRUE(
            WaitFor([&] { return !dialog->ScanRunning() && ChildById(dialog.get(), 1001)->isEnabled(); }));
    }
    void Search(const std::string& address) {
        ChildById<QLineEdit>(dialog.get(), 1140)->setText(QString::fromStdString(address));
        Click(dialog.get(), 1132);
    }
    QTreeWidget* AvailableTree() { return ChildById<QTreeWidget>(dialog.get(), 1143); }
    QTreeWidget* ChosenTree() { return ChildById<QTreeWidget>(dialog.get(), 1142); }
    void WriteChosen(const std::vector<wire::ServerRecord>& records) {
        ASSERT_TRUE(WriteServerList(home / "kelmo.cfg", records));
    }
    // Connects from a tree's item, answering the authorization dialog.
    AuthorAnswer ConnectFrom(int treeId, int item, int button, std::optional<std::string> user,
                             std::optional<std::string> password) {
        QTreeWidget* tree = ChildById<QTreeWidget>(dialog.get(), treeId);
        tree->setCurrentItem(tree->topLevelItem(item));
        auto answer = AnswerAuthor(std::move(user), std::move(password));
        Click(dialog.get(), button);
        return *answer;
    }

    kalmortest::World world;
    ScopedEnv registry{"TOVIREX_REGISTRY", world.registry};
    TempDir home;
    ScriptedPrompts prompts;
    std::unique_ptr<kalmortest::KalmorProcess> kalmor;
    std::unique_ptr<CNetworkDlg> dialog;
};

// 127.0.0 listed twice: kalmor is found on each visit; ">>" takes it once; a name differing only
// in letter case from a chosen one is not taken.
TEST_F(NetworkDlgTest, ScanFindsTheServerOncePerListedSubnetAndTheChosenListTakesItOnce) {
    world.values["ScanSubnets"] = "127.0.0,127.0.0";
    StartServer();
    WriteChosen({{*Cp1251::FromUtf8("пОСТ 1"), {127, 0, 0, 9}, 0, 0, "/c"}});
    Open();
    Click(dialog.get(), 1001);
    for (const int id : {1001, 1089, 1000, 2, 1132})
        EXPECT_FALSE(ChildById(dialog.get(), id)->isEnabled()) << id;
    EXPECT_EQ(ChildById<QLabel>(dialog.get(), 1091)->text().toStdString(), Entry(TextId::NetworkSearching));
    ASSERT_TRUE(
        WaitFor([&] { return !dialog->ScanRunning() && ChildById(dialog.get(), 1001)->isEnabled(); }));
    for (const int id : {1001, 1089, 1000, 2, 1132})
        EXPECT_TRUE(ChildById(dialog.get(), id)->isEnabled()) << id;
    EXPECT_EQ(ChildById<QProgressBar>(dialog.get(), 1088)->value(), 100);
    const QString name = QString::fromStdString(kServer);
    EXPECT_EQ(Items(AvailableTree()), (QStringList{name, name}));
    EXPECT_FALSE(AvailableTree()->topLevelItem(0)->icon(0).pixmap(20, 18).isNull()) << "the server image";
    ASSERT_EQ(dialog->Available().size(), 2u);
    for (const auto& r : dialog->Available()) {
        EXPECT_EQ(r->address, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
        EXPECT_EQ(r->cacheFolder, home / "temp") << "the default cache folder";
    }
    EXPECT_TRUE(prompts.Texts().empty()) << "addresses nobody answers show nothing";

    Click(dialog.get(), 1006);
    EXPECT_EQ(dialog->Chosen().size(), 1u)
        << "the case-insensitive match from kelmo.cfg keeps the server out";
    Click(dialog.get(), 1007);
    EXPECT_TRUE(dialog->Chosen().empty());
    Click(dialog.get(), 1006);
    EXPECT_EQ(Items(ChosenTree()), QStringList{name}) << "found twice, chosen once";
    dialog->Available().front()->cacheMegabytes = 77;
    EXPECT_EQ(dialog->Chosen().front()->cacheMegabytes, 77) << "moved, not copied";
    ChosenTree()->setCurrentItem(ChosenTree()->topLevelItem(0));
    Click(dialog.get(), 1005);
    EXPECT_TRUE(dialog->Chosen().empty());
    EXPECT_EQ(dialog->Available().size(), 2u) << "the record stays in the available list";
    EXPECT_FALSE(ChildById(dialog.get(), 1002)->isEnabled()) << "no chosen server, no cache settings";
}

// A server that takes its time to answer makes the scan of four subnets last over a second,
// unless "Стоп" ends it.
TEST_F(NetworkDlgTest, StopEndsAScanAndFillsTheBar) {
    FakeServer slow([](platform::Socket& s) {
        std::uint8_t command = 0;
        if (s.Receive(&command, 1) != 1) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SendText(s, "slow");
    });
    world.values["PortAuth"] = std::to_string(slow.Port());
    world.values["ScanSubnets"] = "127.0.0,127.0.0,127.0.0,127.0.0";
    world.WriteSettings();
    Open();
    const auto start = std::chrono::steady_clock::now();
    Click(dialog.get(), 1001);
    Click(dialog.get(), 1003);
    ASSERT_TRUE(
        WaitFor([&] { return !dialog->ScanRunning() && ChildById(dialog.get(), 1001)->isEnabled(); }));
    EXPECT_LT(Since(start), std::chrono::milliseconds(800));
    EXPECT_EQ(ChildById<QProgressBar>(dialog.get(), 1088)->value(), 100);
    EXPECT_LE(dialog->Available().size(), 1u);
    for (const int id : {1001, 1089, 1000, 2, 1132})
        EXPECT_TRUE(ChildById(dialog.get(), id)->isEnabled()) << id;
}

TEST_F(NetworkDlgTest, SearchByAddress) {
    StartServer();
    Open();
    Search("127.0.0.1");
    EXPECT_EQ(Items(AvailableTree()), QStringList{QString::fromStdString(kServer)});
    EXPECT_TRUE(prompts.Texts().empty());
    for (const char* address : {"127.0.0.9", "127.0", ""}) {  // nobody there; not an address
        Search(address);
        EXPECT_TRUE(dialog->Available().empty()) << address;
        EXPECT_EQ(prompts.Texts().back(), Entry(TextId::AddressHasNoServer)) << address;
    }
}

// Refused: entry 106, the dialog stays, and the authorization dialog shows the last values typed
// (the password masked). Then the right password connects in network mode.
TEST_F(NetworkDlgTest, RefusedLoginKeepsTheDialogOpenWithTheLastCredentials) {
    StartServer();
    WriteChosen({{*Cp1251::FromUtf8(kServer), {127, 0, 0, 1}, 0, 0, home / "temp"}});
    Open();
    AuthorAnswer first = ConnectFrom(1142, 0, 1090, kUser, std::string("wrong-one"));
    ASSERT_TRUE(first.seen);
    EXPECT_TRUE(first.masked);
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{Entry(TextId::AccessDenied)});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->NetworkMode(), 0);

    AuthorAnswer second = ConnectFrom(1142, 0, 1090, kUser, kPassword);
    EXPECT_EQ(second.shownUser.toStdString(), kUser);
    EXPECT_EQ(second.shownPassword.toStdString(), "wrong-one");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->NetworkMode(), 1);
    EXPECT_EQ(dialog->ServerAddress(), "127.0.0.1");
    EXPECT_EQ(dialog->ServerName(), kServer);
    EXPECT_EQ(dialog->Roots(), std::vector<std::string>{world.root});
    EXPECT_EQ(ChildById<QLabel>(dialog.get(), 1091)->text().toStdString(), Entry(TextId::NetworkConnected));

    // Neither the file nor a message holds the password.
    const std::string list = ReadBytes(home / "kelmo.cfg");
    EXPECT_EQ(list.size(), wire::kServerRecordSize);
    EXPECT_EQ(list.find(kPassword), std::string::npos);
    for (const std::string& text : prompts.Texts()) EXPECT_EQ(text.find(kPassword), std::string::npos);

    // Cancelling the authorization sends nothing and leaves the dialog open.
    Open();
    AuthorAnswer cancelled = ConnectFrom(1142, 0, 1090, std::nullopt, std::nullopt);
    EXPECT_TRUE(cancelled.seen);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->NetworkMode(), 0);

    // Forgotten (the recorder-window command), the credentials are typed again.
    dialog->AuthorDlg().Clear();
    AuthorAnswer afterClear = ConnectFrom(1142, 0, 1090, std::nullopt, std::nullopt);
    EXPECT_TRUE(afterClear.shownUser.isEmpty());
    EXPECT_TRUE(afterClear.shownPassword.isEmpty());
}

TEST_F(NetworkDlgTest, ServerWithoutArchiveRootsLeavesLocalModeAndCloses) {
    world.values.erase("HomeDir1");
    StartServer();
    Open();
    Search("127.0.0.1");
    ConnectFrom(1143, 0, 1089, kUser, kPassword);
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{Entry(TextId::ServerHasNoArchive)});
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->NetworkMode(), 0);
    EXPECT_TRUE(dialog->Roots().empty());
}

// Connecting from the available tree takes the cache settings of the server last selected in
// the chosen tree, and none when none was.
TEST_F(NetworkDlgTest, ConnectFromTheAvailableTreeUsesTheLastChosenServersCache) {
    StartServer();
    WriteChosen({{"other", {127, 0, 0, 5}, 1, 500, *Cp1251::FromUtf8("/var/cache/кэш")}});
    Open();
    Search("127.0.0.1");
    ChosenTree()->setCurrentItem(ChosenTree()->topLevelItem(0));
    EXPECT_TRUE(ChildById<QCheckBox>(dialog.get(), 1002)->isChecked());
    for (const int id : {1141, 1146, 1147, 1100, 1099, 1145, 1148})
        EXPECT_TRUE(ChildById(dialog.get(), id)->isEnabled());
    ConnectFrom(1143, 0, 1089, kUser, kPassword);
    EXPECT_EQ(dialog->NetworkMode(), 1);
    EXPECT_EQ(dialog->ServerAddress(), "127.0.0.1") << "the server is the available one";
    EXPECT_TRUE(dialog->Caching());
    EXPECT_EQ(dialog->CacheFolder(), "/var/cache/кэш")
        << "kelmo.cfg keeps Windows-1251, the engine gets UTF-8";
    EXPECT_EQ(dialog->CacheSize(), 500);

    // With no chosen server left, the next connection has no cache, whatever the one before had.
    Open();
    Click(dialog.get(), 1007);
    ConnectFrom(1143, 0, 1089, kUser, kPassword);
    EXPECT_EQ(dialog->NetworkMode(), 1);
    EXPECT_FALSE(dialog->Caching());
    EXPECT_EQ(dialog->CacheFolder(), "");
}

TEST_F(NetworkDlgTest, ChosenListIsWrittenOnEveryClose) {
    WriteChosen({{"a", {127, 0, 0, 2}, 0, 0, "/c"}, {"b", {127, 0, 0, 3}, 0, 0, "/c"}});
    Open();
    EXPECT_EQ(Items(ChosenTree()), (QStringList{"a", "b"}));
    ChosenTree()->setCurrentItem(ChosenTree()->topLevelItem(0));
    Click(dialog.get(), 1005);
    Click(dialog.get(), 2);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    auto list = ReadServerList(home / "kelmo.cfg");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "b");

    // The cache settings dialog's edit goes back into the current chosen server and the file.
    wire::ServerRecord current;
    Open();
    ChosenTree()->setCurrentItem(ChosenTree()->topLevelItem(0));
    ASSERT_TRUE(dialog->CopyCurrentServer(current));
    EXPECT_EQ(current.name, "b");
    current.cacheMegabytes = 640;
    dialog->SetCurrentServer(current);
    EXPECT_EQ(ReadServerList(home / "kelmo.cfg").at(0).cacheMegabytes, 640);
    // Opened again, the dialog shows the size as it is now, not the one it showed before: an
    // accept would otherwise write the old one back.
    dialog->hide();
    Open();
    EXPECT_EQ(ChildById<QLineEdit>(dialog.get(), 1100)->text(), QStringLiteral("640"));
    Click(dialog.get(), 1007);
    EXPECT_FALSE(dialog->CopyCurrentServer(current)) << "a server no longer chosen is not current";

    Click(dialog.get(), 1000);  // local mode
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->NetworkMode(), 0);
    EXPECT_TRUE(ReadServerList(home / "kelmo.cfg").empty());
    EXPECT_EQ(std::filesystem::file_size(home / "kelmo.cfg"), 0u);
}

// The accept button stores the cache settings only for a size in range and smaller than the
// free space of the folder's disk.
TEST_F(NetworkDlgTest, CacheSettingsNeedASizeBelowTheFreeSpace) {
    WriteChosen({{"a", {127, 0, 0, 2}, 0, 0, "/var/cache/a"}});
    Open();
    dialog->SetFreeSpaceQuery([](const std::string&) { return std::uint64_t{1000} * 1024 * 1024; });
    ChosenTree()->setCurrentItem(ChosenTree()->topLevelItem(0));
    EXPECT_TRUE(ChildById(dialog.get(), 1002)->isEnabled());
    EXPECT_FALSE(ChildById(dialog.get(), 1148)->isEnabled()) << "caching off: the cache controls are off";
    ChildById<QCheckBox>(dialog.get(), 1002)->click();
    EXPECT_EQ(dialog->Chosen()[0]->caching, 1) << "the check box changes the record at once";
    EXPECT_EQ(ChildById<QLabel>(dialog.get(), 1147)->text(), QStringLiteral("Свободное место: 1000 MB"));

    const std::string noSpace = "Недостаточно свободного дискового пространства для организации кэша";
    struct Case {
        const char* size;
        std::string message;  // empty when stored
        const char* fieldAfter;
        int stored;
    };
    const Case cases[] = {
        {"1000", noSpace, "0", 0},  // equal to the free space
        {"29", "Введите целое число от 30 до 100000000.", "29", 0},
        {"many", "Введите целое число от 30 до 100000000.", "many", 0},
        {"999", "", "999", 999},
        {"5000", noSpace, "999", 999},  // the size stored before comes back
    };
    for (const Case& c : cases) {
        const std::size_t before = prompts.Texts().size();
        ChildById<QLineEdit>(dialog.get(), 1100)->setText(c.size);
        Click(dialog.get(), 1148);
        const auto texts = prompts.Texts();
        EXPECT_EQ(texts.size() > before ? texts.back() : std::string(), c.message) << c.size;
        EXPECT_EQ(ChildById<QLineEdit>(dialog.get(), 1100)->text().toStdString(), c.fieldAfter) << c.size;
        EXPECT_EQ(dialog->Chosen()[0]->cacheMegabytes, c.stored) << c.size;
    }
    EXPECT_EQ(dialog->Chosen()[0]->cacheFolder, "/var/cache/a");

    // A folder from the chooser is stored with the next accept.
    prompts.ScriptPath(home / "cache");
    Click(dialog.get(), 1145);
    EXPECT_EQ(ChildById<QLineEdit>(dialog.get(), 1099)->text().toStdString(), home / "cache");
    EXPECT_EQ(dialog->Chosen()[0]->cacheFolder, "/var/cache/a") << "not before the accept";
    Click(dialog.get(), 1148);
    EXPECT_EQ(dialog->Chosen()[0]->cacheFolder, home / "cache");
}

// "Очистка кэша" lists every chosen server, in list order, in the network cache dialog.
TEST_F(NetworkDlgTest, CacheListShowsTheChosenServers) {
    WriteChosen({{*Cp1251::FromUtf8("Пост 1"), {192, 168, 0, 10}, 1, 500, *Cp1251::FromUtf8("/var/кэш")},
                 {"b", {127, 0, 0, 3}, 0, 0, "/c"}});
    Open();
    bool shown = false;
    QTimer::singleShot(0, [&] {
        QWidget* list = QApplication::activeModalWidget();
        shown = list && list->objectName() == QStringLiteral("id233");
        if (list) list->close();
    });
    Click(dialog.get(), 1152);
    EXPECT_TRUE(shown);
    const auto& lines = dialog->CacheListDlg().Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "Пост 1");
    EXPECT_EQ(lines[0].address, "192.168.0.10");
    EXPECT_EQ(lines[0].cacheFolder, "/var/кэш");
    EXPECT_EQ(lines[1].name, "b");
}

// The main frame's Connect: the server's archive with its name in the window text, and back to
// the local archive with "Локальный Режим".
TEST_F(NetworkDlgTest, MainFrameSwitchesToTheServerAndBack) {
    StartServer();
    PlayerFolders folders(false);
    WriteLanguage(folders.home + "language/en.lng", Texts());
    CMainFrame frame(prompts, folders.home);
    ASSERT_TRUE(StartFrame(frame));
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tovira - Archive"));
    // Connecting ends in the date choice: the calendar that opens is closed without a choice.
    int calendarShown = 0;
    QTimer closeCalendar;
    closeCalendar.setInterval(10);
    QObject::connect(&closeCalendar, &QTimer::timeout, [&] {
        if (!frame.Calendar().isVisible()) return;
        ++calendarShown;
        frame.Calendar().reject();
    });
    closeCalendar.start();

    CNetworkDlg& net = frame.NetworkDlg();
    net.SetScanTimeout(20);
    ConnectByAddressOnceShown(net);
    frame.Connect();
    EXPECT_EQ(frame.NetworkMode(), CStorage::kNetwork);
    EXPECT_EQ(frame.windowTitle().toStdString(), "Server \"" + kServer + "\"");
    EXPECT_EQ(frame.Storage().Mode(), CStorage::kNetwork);
    EXPECT_EQ(frame.Storage().Server(), "127.0.0.1");
    ASSERT_EQ(frame.Storage().RootCount(), 1);
    EXPECT_EQ(frame.Storage().DayFolderCount(), 1) << "the server's day folder";

    QTimer::singleShot(0, [&] { Click(&net, 1000); });
    frame.Connect();
    EXPECT_EQ(frame.NetworkMode(), CStorage::kLocal);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tovira - Archive"));
    EXPECT_EQ(frame.Storage().Mode(), CStorage::kLocal);

    // Cancel changes nothing.
    QTimer::singleShot(0, [&] { Click(&net, 2); });
    frame.Connect();
    EXPECT_EQ(frame.Storage().Mode(), CStorage::kLocal);
    EXPECT_EQ(calendarShown, 2);
    frame.close();
}

// From the connection dialog to a day of the server's archive by the mouse alone: Connect ends
// in the calendar, whose click loads the day through the server's services.
TEST_F(NetworkDlgTest, ConnectOpensTheDayChosenFromTheServer) {
    const std::string day = world.root + "/07-04-2005";
    WriteTestSlot(day, 2, 300);
    WriteTestSlot(day, 6, 301);
    WriteBytes(day + "/names.cam", "07Gate\n");
    StartServer();
    PlayerFolders folders(false);
    WriteLanguage(folders.home + "language/en.lng", Texts());
    CMainFrame frame(prompts, folders.home);
    ASSERT_TRUE(StartFrame(frame));
    // The calendar shows April 2005 (1 April is a Friday, cell 5); 7 April is cell 11.
    ui::CCalendar& calendar = frame.Calendar();
    calendar.SetSelection({11, 4, 2005, 5});
    QTimer pickDay;
    pickDay.setInterval(10);
    QObject::connect(&pickDay, &QTimer::timeout, [&] {
        if (!calendar.isVisible()) return;
        pickDay.stop();
        QTest::mouseClick(ChildById(&calendar, ui::CCalendar::kFirstCellId + calendar.FirstCell() + 7 - 2),
                          Qt::LeftButton);
    });
    pickDay.start();
    CNetworkDlg& net = frame.NetworkDlg();
    net.SetScanTimeout(20);
    ConnectByAddressOnceShown(net);
    frame.OnCommand(ui::cmd::kConnect);
    ASSERT_EQ(frame.Storage().Mode(), CStorage::kNetwork);
    EXPECT_EQ(calendar.SelectedDate(), "07-04-2005");
    EXPECT_TRUE(frame.DayLoaded());
    EXPECT_EQ(frame.ShownCount(), 2);
    EXPECT_TRUE(frame.Storage().IsCameraShown(2) && frame.Storage().IsCameraShown(6));
    EXPECT_EQ(frame.CamerasForm().Box(6)->text(), QStringLiteral("Gate"));
    EXPECT_EQ(frame.Storage().SlotPresence(6, 301), 1);
    EXPECT_EQ(frame.Storage().SlotPresence(2, 301), 0);
    frame.close();
}

}  // namespace
}  // namespace tovira::test
