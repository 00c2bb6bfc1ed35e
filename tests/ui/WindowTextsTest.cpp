// Every window and dialog of the player in each shipped language: each caption fits its control
// at the default font and holds no letter of the other language's alphabet. The windows are opened
// in the other language first, so that the switch must relabel them while they are open. With
// TOVIRA_WINDOW_SHOTS set to a folder, a picture of each window in each language lands there.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "AddView.h"
#include "ArchiveFixture.h"
#include "CommandIds.h"
#include "FrameKeys.h"
#include "KeysHelpDlg.h"
#include "SelectView.h"
#include "UiFixture.h"
#include "XvfbServer.h"
#include "net/ServerList.h"
#include "netui/CacheList.h"

namespace tovira::test {
using ui::CCacheList;
using ui::CListMenu;
using ui::CMainFrame;
namespace {

namespace fs = std::filesystem;

const std::string kDate = "14-03-2025";
// A camera name too long for one line of the camera form, in no language's letters.
const std::string kLongName = "0123456789 0123456789 0123456789 01234567";

struct Language {
    const char* file;
    const char* name;
};
const Language kRussian{"ru-russian.lng", "ru"}, kEnglish{"en-english.lng", "en"};
// An English file of before the newer entries: they show their Russian texts, so either alphabet
// is right in it.
const Language kOlderEnglish{"en-english.lng", "en-older"};
constexpr int kOlderEntries = 549;

bool Cyrillic(QChar c) {
    return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF;
}

// The words of `text` that do not belong to `language`: any Cyrillic letter in English; in
// Russian, a Latin word other than the names and units the Russian texts keep as they are.
QStringList ForeignWords(const QString& text, const Language& language) {
    static const std::set<QString> kKeptInRussian = {
        QStringLiteral("MB"), QStringLiteral("Mb"), QStringLiteral("IP"), QStringLiteral("DivX"),
        QStringLiteral("Tovira"), QStringLiteral("DIVX"), QStringLiteral("FourCC"), QStringLiteral("Windows"),
        QStringLiteral("x"),  // "720 x 576"
        // Keys as their caps name them.
        QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("Home"), QStringLiteral("End"),
        QStringLiteral("Enter"), QStringLiteral("F"), QStringLiteral("S"), QStringLiteral("P"),
        QStringLiteral("E")};
    QStringList foreign;
    if (&language == &kOlderEnglish) return foreign;
    QString word;
    const auto endWord = [&] {
        if (word.isEmpty()) return;
        const bool latin = std::any_of(word.begin(), word.end(), [](QChar c) { return c.toLatin1() != 0; });
        const bool cyrillic = std::any_of(word.begin(), word.end(), Cyrillic);
        if (&language == &kEnglish ? cyrillic : latin && !kKeptInRussian.contains(word)) foreign << word;
        word.clear();
    };
    for (const QChar c : text) {
        if (c.isLetter()) {
            word += c;
        } else {
            endWord();
        }
    }
    endWord();
    return foreign;
}

// What a control's caption needs beside its text: the push button's frame and margins, the
// check box's or radio button's indicator.
int CaptionRoom(const QAbstractButton& button) {
    const QStyle* style = button.style();
    QStyleOptionButton option;
    option.initFrom(&button);
    if (qobject_cast<const QCheckBox*>(&button) || qobject_cast<const QRadioButton*>(&button)) {
        const bool check = qobject_cast<const QCheckBox*>(&button) != nullptr;
        return button.width() -
               style->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth,
                                  &option, &button) -
               style->pixelMetric(
                   check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, &option,
                   &button);
    }
    // As the style sizes a button for its text: the margin once, the frame on both sides.
    const int icon = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
    return button.width() - icon - style->pixelMetric(QStyle::PM_ButtonMargin, &option, &button) -
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button);
}

int WidestLine(const QString& text, const QFontMetrics& metrics) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(QString(line).remove(QLatin1Char('&'))));
    }
    return widest;
}

// Every fault of `window`'s visible captions, one line each.
std::vector<std::string> Faults(QWidget& window, const Language& language) {
    std::vector<std::string> faults;
    const auto fault = [&](const QWidget& w, const QString& what) {
        faults.push_back((w.objectName() + QStringLiteral(" (") +
                          QString::fromLatin1(w.metaObject()->className()) + QStringLiteral("): ") + what)
                             .toStdString());
    };
    const auto checkWords = [&](const QWidget& w, const QString& text) {
        if (const QStringList foreign = ForeignWords(text, language); !foreign.isEmpty()) {
            fault(w,
                  QStringLiteral("\"") + text + QStringLiteral("\" holds ") + foreign.join(QLatin1Char(' ')));
        }
    };
    checkWords(window, window.windowTitle());
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(&window) || w->window() != &window) continue;
        checkWords(*w, w->toolTip());
        // A control that its parents cut off is cut, however wide it is.
        const bool captioned =
            qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w);
        if (captioned && w->width() > 0 && w->visibleRegion().boundingRect().width() < w->width()) {
            fault(*w, QStringLiteral("only %1 of %2 pixels show")
                          .arg(w->visibleRegion().boundingRect().width())
                          .arg(w->width()));
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty()) continue;
            checkWords(*w, text);
            QFontMetrics metrics = label->fontMetrics();
            if (auto* fitting = qobject_cast<ui::FittingLabel*>(label))
                metrics = QFontMetrics(fitting->FittedFont());
            const int room = label->contentsRect().width() - 2 * std::max(label->margin(), 0);
            const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                : WidestLine(text, metrics) <= room;
            if (!fits) fault(*w, QStringLiteral("\"%1\" is cut at %2 pixels").arg(text).arg(room));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString text = button->text();
            if (text.isEmpty() && button->icon().isNull() && qobject_cast<QPushButton*>(button)) {
                fault(*w, QStringLiteral("has no caption"));
            }
            if (text.isEmpty()) continue;
            checkWords(*w, text);
            const int room = CaptionRoom(*button);
            if (WidestLine(text, button->fontMetrics()) > room) {
                fault(*w, QStringLiteral("\"%1\" is cut at %2 pixels").arg(text).arg(room));
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            const QString title = group->title();
            checkWords(*w, title);
            if (group->fontMetrics().horizontalAdvance(title) + 16 > group->width()) {
                fault(*w, QStringLiteral("\"%1\" is cut at %2 pixels").arg(title).arg(group->width()));
            }
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                checkWords(*w, tree->topLevelItem(i)->text(0));
        }
    }
    return faults;
}

// The player in one language with every window open. The windows opened in the other language;
// then the language changed.
class Scene {
  public:
    explicit Scene(const Language& language) {
        for (const Language* l : {&kEnglish, &kRussian}) {
            std::string bytes = ReadBytes(std::string(TOVIRA_LANGUAGE_DIR "/") + l->file);
            if (&language == &kOlderEnglish && l == &kEnglish) {
                std::size_t end = 0;
                for (int line = 0; line < kOlderEntries; ++line) end = bytes.find('\n', end) + 1;
                bytes.resize(end);
            }
            WriteBytes(folders_.home + "language/" + l->file, bytes);
        }
        fs::remove(folders_.home + "language/en.lng");
        WriteTestSlot(folders_.Day(kDate), 0, 300);
        wire::ServerRecord server;
        server.name = "1";
        server.address = {127, 0, 0, 1};
        server.caching = 1;
        server.cacheMegabytes = 100;
        server.cacheFolder = folders_.dir / "cache";
        WriteServerList(folders_.home + kServerListName, {server});
        frame_.emplace(prompts_, folders_.home);
        frame_->SetSharedLanguageFolder({});
        started_ = StartFrame(*frame_, QSize(1280, 900));
        if (!started_) return;
        // Start in the other language: every window must follow the switch.
        Switch(&language == &kRussian ? kEnglish : kRussian);
        OpenEverything();
        Switch(language);
        // The layouts take the new texts' sizes as the window system would let them.
        QCoreApplication::processEvents();
    }
    bool Started() const { return started_; }
    CMainFrame& Frame() { return *frame_; }

    void Switch(const Language& language) {
        const auto& names = frame_->Languages().Names();
        const auto it = std::find(names.begin(), names.end(), std::string(language.file));
        ASSERT_NE(it, names.end());
        ASSERT_TRUE(frame_->OnCommand(ui::cmd::kLanguageBase + static_cast<int>(it - names.begin())));
    }

    // Each window of the player, by name.
    std::vector<std::pair<std::string, QWidget*>> Windows() const { return windows_; }

  private:
    void OpenEverything() {
        CMainFrame& f = *frame_;
        ASSERT_TRUE(f.Storage().SelectDate(kDate));
        for (int n = 0; n < 2; ++n) {
            f.Storage().SetCameraName(n, n == 0 ? kLongName : "12");
            f.Storage().SetCameraHasData(n, true);
            f.Storage().AddCamera(n);
        }
        f.SetColumnExpanded(true);
        f.CamerasForm().Populate();
        f.CamerasForm().ToggleCamera(0, true);
        windows_.push_back({"main", &f});
        const auto open = [this](const std::string& name, QWidget& w) {
            w.show();
            windows_.push_back({name, &w});
        };
        f.Calendar().ApplyTexts();
        open("calendar", f.Calendar());
        open("loading", f.PreLoadDialog());
        open("connection", f.NetworkDlg());
        if (QTreeWidget* chosen = f.NetworkDlg().findChild<QTreeWidget*>(QStringLiteral("id1142"))) {
            chosen->setCurrentItem(chosen->topLevelItem(0));
        }
        open("authorization", f.NetworkDlg().AuthorDlg());
        CCacheList& cacheList = f.NetworkDlg().CacheListDlg();
        cacheList.ClearLines();
        for (const auto& record : f.NetworkDlg().Chosen()) cacheList.AddServer(*record);
        cacheList.Fill();
        open("network cache", cacheList);
        wire::ServerRecord record;
        ASSERT_TRUE(f.NetworkDlg().CopyCurrentServer(record));
        f.CacheSizeDlg().SetInputs(record, kDate);
        f.CacheSizeDlg().Prepare();
        open("cache settings", f.CacheSizeDlg());
        f.UseLayoutDialog();
        f.LayoutDialog().ApplyTexts();
        open("layout chooser", f.LayoutDialog());
        auto* editor = f.LayoutDialog().findChild<ui::CAddView*>();
        ASSERT_NE(editor, nullptr);
        open("layout editor", *editor);
        ui::CExportDlg& exporter = f.MadeExportDialog();
        exporter.SetUp();
        open("export", exporter);
        open("export range", exporter.InputTime());
        f.Keys().ShowHelp();
        windows_.push_back({"keys", f.Keys().HelpWindow()});
        f.ShowSystemInfo();
        ASSERT_NE(f.LastSystemInfo(), nullptr);
        f.LastSystemInfo()->Refresh();
        windows_.push_back({"system information", f.LastSystemInfo()});
        // The motion search window opens on a loaded day's marked area.
        f.SetDayLoaded(true);
        f.ApplyLayout(WholeGrid());
        const CellRect tile = f.Storage().CellScreen(0);
        for (const int quarter : {1, 3}) {
            f.Storage().MarkPoint(CStorage::kMarkCorner, QPoint(tile.left + quarter * tile.Width() / 4,
                                                                tile.top + quarter * tile.Height() / 4));
        }
        f.ShowMotionSearch();
        ASSERT_NE(f.MotionSearchDialog(), nullptr);
        open("motion search", *f.MotionSearchDialog());
    }

    PlayerFolders folders_;
    ScopedEnv registry_{"TOVIREX_REGISTRY", folders_.registry};
    ScriptedPrompts prompts_;
    std::optional<CMainFrame> frame_;
    bool started_ = false;
    std::vector<std::pair<std::string, QWidget*>> windows_;
};

TEST(WindowTexts, EveryCaptionFitsAndIsInTheLanguageInUse) {
    const char* shots = std::getenv("TOVIRA_WINDOW_SHOTS");
    std::set<std::string> covered;
    for (const Language* language : {&kEnglish, &kRussian, &kOlderEnglish}) {
        Scene scene(*language);
        ASSERT_TRUE(scene.Started()) << language->name;
        for (const auto& [name, window] : scene.Windows()) {
            SCOPED_TRACE(name + " in " + language->name);
            ASSERT_TRUE(window->isVisible());
            for (const std::string& fault : Faults(*window, *language)) ADD_FAILURE() << fault;
            covered.insert(name);
            if (shots) {
                QCoreApplication::processEvents();
                std::string file = std::string(shots) + "/" + language->name + "-" + name + ".png";
                std::replace(file.begin() + static_cast<std::ptrdiff_t>(std::strlen(shots)), file.end(), ' ',
                             '-');
                EXPECT_TRUE(window->grab().save(QString::fromStdString(file))) << file;
            }
        }
        // The camera menu of the grid follows the language too.
        for (const CListMenu::Entry& entry : scene.Frame().VideoView().CameraMenu().Entries()) {
            EXPECT_TRUE(ForeignWords(entry.text, *language).isEmpty()) << entry.text.toStdString();
        }
    }
    EXPECT_EQ(covered.size(), 14u);
}

// Where the file has no entry, the Russian text shows, never an empty caption; the message boxes
// word the engine's fixed texts the same way.
TEST(WindowTexts, AnOlderFileShowsTheRussianTextOfWhatItLacks) {
    Scene older(kOlderEnglish);
    ASSERT_TRUE(older.Started());
    CMainFrame& frame = older.Frame();
    EXPECT_EQ(frame.findChild<QLabel*>(QStringLiteral("id1025"))->text(),
              QStringLiteral("Список камер по часам"));
    EXPECT_EQ(frame.findChild<QLabel*>(QStringLiteral("id1026"))->text(), QStringLiteral("01ч"));
    EXPECT_EQ(frame.VideoView().CameraMenu().Entries().at(0).text, QStringLiteral("No Camera"));
    EXPECT_EQ(frame.Texts().Reworded("Ошибка экспорта"), "Ошибка экспорта");
    EXPECT_EQ(frame.Texts().Reworded("ОК"), "ОК");

    Scene english(kEnglish);
    ASSERT_TRUE(english.Started());
    EXPECT_EQ(english.Frame().Texts().Reworded("Ошибка экспорта"), "Export error");
    EXPECT_EQ(english.Frame().Texts().Reworded("ОК"), "OK");
    EXPECT_EQ(english.Frame().Texts().Reworded("a text no entry words"), "a text no entry words");
}

// The same under a real X server, leaving a picture of each window in each language in the build
// folder's "window-shots".
TEST(WindowTexts, UnderXvfbEveryWindowIsPicturedInEachLanguage) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    const fs::path shots = fs::path(std::getenv("TOVIRA_BIN_DIR")).parent_path() / "window-shots";
    fs::remove_all(shots);
    fs::create_directories(shots);
    TempDir scratch;
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start("1280x1024x24"));
    std::vector<std::string> environment = PlayerEnvironment(xvfb, scratch / "registry", scratch.path());
    environment.push_back("TOVIRA_WINDOW_SHOTS=" + shots.string());
    ChildProcess run;
    ASSERT_TRUE(run.Start(fs::read_symlink("/proc/self/exe").string(),
                          {"--gtest_filter=WindowTexts.EveryCaptionFitsAndIsInTheLanguageInUse"},
                          environment));
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(120)), 0) << "the windows under X do not pass";
    int pictures = 0;
    for (const auto& file : fs::directory_iterator(shots)) {
        const QImage picture(QString::fromStdString(file.path().string()));
        EXPECT_FALSE(picture.isNull()) << file.path();
        EXPECT_GT(picture.width(), 100) << file.path();
        ++pictures;
    }
    EXPECT_EQ(pictures, 42);  // fourteen windows, three files
}

// The language button's list names each language as its file does.
TEST(WindowTexts, TheLanguageListNamesEachLanguageInItself) {
    Scene scene(kEnglish);
    ASSERT_TRUE(scene.Started());
    std::vector<std::string> names;
    for (const CListMenu::Entry& entry : scene.Frame().LanguageMenu().Entries())
        names.push_back(entry.text.toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"English", "Русский"}));
}

}  // namespace
}  // namespace tovira::test
