// The view layouts: "pviews.cfg" as it is read and written, the chooser's list, preview, adding
// and deleting, the editor's node grid and units, and the main frame taking a chosen layout.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "MainFrame.h"
#include "Prompts.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "WidgetsEnvironment.h"
#include "settings/ViewLayouts.h"
#include "ui/AddView.h"
#include "ui/SelectView.h"
#include "ui/TextTable.h"

namespace tovira::ui {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// --- File bytes as the recorder's player writes them ------------------------------------------

std::string FreeFile() {
    // The size is kFileBytes, 51000: 100 names of 30 bytes, then 100 layouts of 30 entries of 16
    // bytes each, which is 3000 + 48000.
    std::string bytes(ViewLayouts::kFileBytes, '\0');
    // With every byte ff each stored integer reads as -1, and a top of -1 marks an entry free.
    // Zeros here would instead read as used tiles at the origin, so a layout would count 30 of
    // them.
    std::fill(bytes.begin() + 3000, bytes.end(), '\xff');
    return bytes;
}

// The name must be at most 30 bytes, as nothing here stops a longer one from running into the next
// layout's name. The bytes after it keep the zeros of FreeFile.
void PutName(std::string& bytes, int layout, const std::string& name) {
    std::copy(name.begin(), name.end(), bytes.begin() + 30 * layout);
}

void PutEntry(std::string& bytes, int layout, int entry, const CellRect& r) {
    // Layout 1, entry 2 starts at 3000 + 480 + 32 = 3512. Entries run from 0 to 29; entry 30 would
    // be the first of the next layout.
    const std::size_t at =
        3000 + 480 * static_cast<std::size_t>(layout) + 16 * static_cast<std::size_t>(entry);
    const std::int32_t values[] = {r.left, r.top, r.right, r.bottom};
    for (std::size_t v = 0; v < 4; ++v) {
        for (std::size_t i = 0; i < 4; ++i) {
            // Bytes are laid down lowest first whatever the host's order. The cast to unsigned
            // before the shift keeps negative values well defined: INT_MIN becomes 00 00 00 80.
            bytes[at + 4 * v + i] = static_cast<char>(static_cast<std::uint32_t>(values[v]) >> (8 * i));
        }
    }
}

// Neighbours share their edge coordinate. Seventeen columns do not halve evenly, so the left tiles
// take 8 and the right ones 9.
const CellRect kQuarters[] = {{0, 0, 8, 6}, {8, 0, 17, 6}, {0, 6, 8, 12}, {8, 6, 17, 12}};

TextTable LayoutTexts() {
    TextTable texts;
    for (int k = 42; k <= 49; ++k) texts.Set(k, "text " + std::to_string(k));
    texts.Set(TextId::ViewNameBase, "View");
    texts.Set(TextId::ViewTooManyCameras, "At most 20 tiles");
    return texts;
}

// Runs `step` once the next modal dialog is up.
void WhenModal(std::function<void(QWidget*)> step) {
    // The timer fires only when an event loop runs, so WhenModal must be called before the call
    // that opens the dialog, whose own loop then runs the step. A step that leaves the dialog open
    // would leave the test waiting in that call.
    QTimer::singleShot(0, qApp, [step = std::move(step)] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        step(dialog);
    });
}

void Press(QWidget* dialog, const char* id) {
    auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(id));
    // A failed ASSERT here leaves only this function, not the test that called it. The dialog then
    // stays open, because the click that should close it never happens.
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

void Drag(QWidget* view, QPoint from, QPoint to) {
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

// --- The file ------------------------------------------------------------------------------

TEST(ViewLayoutsFile, MissingShortOrDamagedFilesGiveWhatTheyHold) {
    std::string whole = FreeFile();
    for (int e = 0; e < 3; ++e) PutEntry(whole, 0, e, kQuarters[e]);
    for (int e = 0; e < 4; ++e) PutEntry(whole, 1, e, kQuarters[e]);
    // The offset is 3514, two bytes into entry 2 of layout 1. Entries 0 and 1 are whole and the
    // fragment must not count as a third, hence the expected counts 3 and 2.
    const std::size_t inLayout1Entry2 = 3000 + 480 + 2 * 16 + 2;  // cut inside the third entry's left

    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // nullopt: no file
        // Its length is also the expected number of layouts. A layout without a used entry is not
        // read at all, so a file holding names alone gives an empty list.
        std::vector<int> used;             // used entries of each layout read
    };
    const Case cases[] = {
        {"missing", std::nullopt, {}},
        {"empty", std::string(), {}},
        {"names only", std::string(3000, 'n'), {}},
        {"cut inside a record", whole.substr(0, inLayout1Entry2), {3, 2}},
        {"longer than a file", whole + std::string(500, '\0'), {3, 4}},
        {"all zero: every entry is a tile at the origin", std::string(ViewLayouts::kFileBytes, '\0'),
         std::vector<int>(100, 30)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "pviews.cfg";
        std::filesystem::remove(path);
        if (c.bytes) WriteBytes(path, *c.bytes);
        ViewLayouts layouts;
        // Read reports whether there was a file, not whether it held a layout: the empty file
        // gives true and a count of 0.
        EXPECT_EQ(layouts.Read(path, "View"), c.bytes.has_value());
        ASSERT_EQ(layouts.Count(), static_cast<int>(c.used.size()));
        for (std::size_t i = 0; i < c.used.size(); ++i) {
            EXPECT_EQ(ViewLayouts::UsedEntries(layouts.At(static_cast<int>(i))), c.used[i]);
            // The shown name is the given word and the number of used entries; the name bytes in
            // the file play no part in it.
            EXPECT_EQ(layouts.Name(static_cast<int>(i)), "View " + std::to_string(c.used[i]));
        }
    }
}

TEST(ViewLayoutsFile, RemovingFromAFullFileLeavesNoCopyOfTheLast) {
    std::string bytes = FreeFile();
    for (int i = 0; i < 100; ++i) {
        // Slot i gets i % 20 + 1 entries, so the names tell neighbours apart: slot 5 is "View 6",
        // slot 6 is "View 7" and slot 99 is "View 20". Without this the shift after a removal
        // could not be seen.
        for (int e = 0; e <= i % 20; ++e) PutEntry(bytes, i, e, CellRect{0, 0, 1, 1});
    }
    ViewLayouts layouts;
    layouts.Decode(bytes, "View");
    ASSERT_EQ(layouts.Count(), 100);
    // All 100 slots are taken, so Add must refuse and leave the count alone.
    EXPECT_FALSE(layouts.Add(layouts.At(0), "View"));
    ASSERT_TRUE(layouts.Remove(5));
    EXPECT_EQ(layouts.Count(), 99);
    EXPECT_EQ(layouts.Name(5), "View 7");  // the former sixth moved up
    EXPECT_EQ(layouts.Name(98), "View 20");
    const std::string written = layouts.Encode();
    // After the move up, slot 99 must be written free in both its name and its entries. Otherwise
    // the last layout would come back twice at the next reading, as slots 98 and 99.
    EXPECT_EQ(written.substr(30 * 99, 30), std::string(30, '\0'));
    EXPECT_EQ(written.substr(3000 + 480 * 99), std::string(480, '\xff'));
}

// --- The chooser ---------------------------------------------------------------------------

class SelectViewTest : public ::testing::Test {
  protected:
    // The order of these members matters: home is built from dir, path from home, and the dialog
    // from texts, prompts and home. Destruction runs backwards, so the dialog goes before the
    // objects it was given.
    TempDir dir;
    std::string home = dir / "home/";
    std::string path = home + "pviews.cfg";
    TextTable texts = LayoutTexts();
    ScriptedPrompts prompts;
    CSelectView dialog{texts, prompts, home};

    QListWidget& List() { return *dialog.findChild<QListWidget*>("id1010"); }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (int i = 0; i < List().count(); ++i) lines.push_back(List().item(i)->text().toStdString());
        return lines;
    }
};

TEST_F(SelectViewTest, ListsLayoutsByTheViewWordAndTheirTileCountAndHandsTheChosenTiles) {
    std::string bytes = FreeFile();
    PutName(bytes, 0, "named but empty");
    PutName(bytes, 3, "Mine");
    for (int e = 0; e < 4; ++e) PutEntry(bytes, 3, e, kQuarters[e]);
    PutEntry(bytes, 7, 0, CellRect{0, 0, 16, 12});            // no name, one tile
    PutEntry(bytes, 7, 1, CellRect{INT_MAX, INT_MIN, 3, 4});  // used, but no tile the grid can take
    PutEntry(bytes, 9, 0, CellRect{0, -1, 16, 12});           // top -1: a free entry
    WriteBytes(path, bytes);

    dialog.Reset();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"View 4", "View 2"}));
    EXPECT_EQ(dialog.windowTitle(), "text 42");
    EXPECT_EQ(dialog.SelectedLine(), -1);

    WhenModal([this](QWidget* shown) {
        // Another line is selected first, so that the tiles handed over must be those of the last
        // selection with nothing left from the earlier one.
        List().setCurrentRow(1);
        List().setCurrentRow(0);
        Press(shown, "id1");
    });
    ASSERT_EQ(dialog.Show(), QDialog::Accepted);
    EXPECT_EQ(dialog.ChosenIndex(), 0);
    // This is the number of places handed over, not of tiles in use: four quarters are followed by
    // empty rectangles.
    EXPECT_EQ(dialog.TileCount(), 20);
    for (int r = 0; r < CSelectView::kPreviewTiles; ++r) {
        EXPECT_EQ(dialog.Tiles()[static_cast<std::size_t>(r)], r < 4 ? kQuarters[r] : CellRect{}) << r;
    }
    EXPECT_EQ(dialog.Layouts().Count(), 0);  // read afresh at the next showing

    WhenModal([this](QWidget* shown) {
        List().setCurrentRow(1);
        Press(shown, "id1");
    });
    ASSERT_EQ(dialog.Show(), QDialog::Accepted);
    EXPECT_EQ(dialog.Tiles()[0], (CellRect{0, 0, 16, 12}));
    EXPECT_EQ(dialog.Tiles()[1], CellRect{});  // the damaged entry is not handed on
    EXPECT_EQ(ReadBytes(path), bytes);         // choosing writes nothing
}

TEST_F(SelectViewTest, ShowWithoutASelectedLineOrCancelledChoosesNothing) {
    std::string bytes = FreeFile();
    PutEntry(bytes, 0, 0, kQuarters[0]);
    WriteBytes(path, bytes);
    WhenModal([](QWidget* shown) { Press(shown, "id1"); });
    EXPECT_EQ(dialog.Show(), QDialog::Rejected);
    WhenModal([this](QWidget* shown) {
        List().setCurrentRow(0);
        Press(shown, "id2");
    });
    EXPECT_EQ(dialog.Show(), QDialog::Rejected);
    // The line was selected when the dialog was cancelled, yet no index may remain from it.
    EXPECT_EQ(dialog.ChosenIndex(), -1);

    std::filesystem::remove(path);
    WhenModal([](QWidget* shown) { Press(shown, "id1"); });
    EXPECT_EQ(dialog.Show(), QDialog::Rejected);
}

TEST_F(SelectViewTest, DeletingTheOnlyLayoutWritesAFreeFile) {
    std::string bytes = FreeFile();
    PutName(bytes, 0, "Only");
    PutEntry(bytes, 0, 0, kQuarters[0]);
    WriteBytes(path, bytes);
    dialog.Reset();
    dialog.RemoveLayout();  // nothing selected: nothing happens
    EXPECT_EQ(ReadBytes(path), bytes);
    List().setCurrentRow(0);
    dialog.findChild<QPushButton*>("id1001")->click();
    // Comparing the whole file shows that the name "Only" is wiped along with the entry, and that
    // the file keeps its full length.
    EXPECT_EQ(ReadBytes(path), FreeFile());
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(dialog.SelectedLine(), -1);
}

TEST_F(SelectViewTest, AddingStoresTheDrawnTilesAfterTheLastLayoutAndCancellingWritesNothing) {
    std::string bytes = FreeFile();
    PutEntry(bytes, 4, 0, kQuarters[0]);  // read as the first layout
    WriteBytes(path, bytes);
    dialog.Reset();

    // Cancelled: the file stays as it is.
    WhenModal([](QWidget* editor) {
        // The cast is unchecked and holds only because the add button's modal dialog is the
        // editor.
        auto& add = static_cast<CAddView&>(*editor);
        Drag(&add, add.NodeAt(0, 0).centre, add.NodeAt(12, 8).centre);
        Press(editor, "id2");
    });
    dialog.findChild<QPushButton*>("id1000")->click();
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(Lines(), std::vector<std::string>{"View 1"});

    WhenModal([](QWidget* editor) {
        auto& add = static_cast<CAddView&>(*editor);
        EXPECT_EQ(add.TileCount(), 0);  // nothing kept from the cancelled drawing
        Drag(&add, add.NodeAt(0, 0).centre, add.NodeAt(12, 8).centre);
        Drag(&add, add.NodeAt(0, 8).centre, add.NodeAt(12, 16).centre);
        Press(editor, "id1");
    });
    dialog.findChild<QPushButton*>("id1000")->click();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"View 1", "View 2"}));
    // After adding, the first line is selected, not the new one.
    EXPECT_EQ(dialog.SelectedLine(), 0);
    ViewLayouts stored;
    ASSERT_TRUE(stored.Read(path, "View"));
    ASSERT_EQ(stored.Count(), 2);
    EXPECT_EQ(stored.At(0)[0], kQuarters[0]);
    // The editor's own size, 410 x 328 of drawing: units of 24 across, 25 down.
    EXPECT_EQ(stored.At(1)[0], (CellRect{0, 0, 8, 12}));
    // A drag to the last column of nodes ends at 16 here, but at 17 in AddViewTest, whose narrower
    // drawing has units of 23 instead of 24. Stored cells thus depend on the size of the editor.
    EXPECT_EQ(stored.At(1)[1], (CellRect{8, 0, 16, 12}));
    EXPECT_EQ(stored.At(1)[2], CellRect{});
    EXPECT_EQ(ReadBytes(path).size(), 51000u);
}

TEST_F(SelectViewTest, ThePreviewDrawsTheSelectedLayout) {
    std::string bytes = FreeFile();
    PutEntry(bytes, 0, 0, CellRect{0, 0, 8, 12});
    WriteBytes(path, bytes);
    dialog.Reset();
    dialog.show();
    auto* box = dialog.findChild<QGroupBox*>("id1011");
    // The scale is cut to a whole number before it is multiplied. For a box 250 wide it is 14, so
    // the edge is looked for at 14 * 8 + 3 = 115, not at 120.
    const int scaleX = static_cast<int>(box->width() / 17.0);
    const QPoint rightEdge(scaleX * 8 + 3, box->height() / 2);
    const QColor background = box->palette().color(QPalette::Window);
    // The same pixel is read before anything is selected, so the later difference can come only
    // from the selected layout. At half height the tile's right side is crossed well away from its
    // corners.
    EXPECT_EQ(box->grab().toImage().pixelColor(rightEdge), background);
    List().setCurrentRow(0);
    EXPECT_NE(box->grab().toImage().pixelColor(rightEdge), background);
}

// --- The editor ----------------------------------------------------------------------------

class AddViewTest : public ::testing::Test {
  protected:
    AddViewTest() {
        view.setFixedSize(500, 320);  // drawing 400 x 320: nodes 25 apart, units of 23 across
        view.Reset();
        view.show();
    }
    void DragNodes(int r1, int c1, int r2, int c2) {
        Drag(&view, view.NodeAt(r1, c1).centre, view.NodeAt(r2, c2).centre);
    }

    TextTable texts = LayoutTexts();
    ScriptedPrompts prompts;
    CAddView view{texts, prompts};
};

TEST_F(AddViewTest, TilesAreStoredInSeventeenthsAcrossAndThirteenthsDown) {
    EXPECT_EQ(view.DrawingWidth(), 400);
    EXPECT_EQ(view.DrawingHeight(), 320);
    // NodeAt takes row then column, while QPoint is across then down: column 8 lies at 5 + 8 * 25
    // = 205.
    EXPECT_EQ(view.NodeAt(0, 8).centre, QPoint(205, 5));
    EXPECT_EQ(view.NodeAt(12, 16).centre, QPoint(405, 5 + 12 * 24));
    struct Case {
        int r1, c1, r2, c2;
        CellRect stored;
    };
    // Down, the unit is 320 / 13 = 24: row 12 lies at 293, and 293 / 24 gives 12. In the third
    // case columns 16 and 4 lie at 405 and 105, giving 17 and 4, and the smaller becomes the left
    // edge whichever way the drag went.
    const Case cases[] = {
        {0, 0, 12, 8, {0, 0, 8, 12}},    // 205 / 23 = 8
        {0, 0, 12, 16, {0, 0, 17, 12}},  // 405 / 23 = 17: the right edge of the layout space
        {3, 16, 1, 4, {4, 1, 17, 3}},    // dragged up and left
        {5, 5, 5, 5, {5, 5, 5, 5}},      // one node: no width, still a tile
    };
    for (const Case& c : cases) DragNodes(c.r1, c.c1, c.r2, c.c2);
    ASSERT_EQ(view.TileCount(), 4);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(view.Tiles()[i], cases[i].stored) << i;
    EXPECT_EQ(view.Tiles()[4], CellRect{});

    // Off the nodes: a press starts nothing, a release stores nothing.
    Drag(&view, QPoint(17, 17), view.NodeAt(2, 2).centre);
    // The point 17, 17 lies about midway between nodes, which are at 5 and 30 across and at 5 and
    // 29 down.
    Drag(&view, view.NodeAt(2, 2).centre, QPoint(17, 17));
    EXPECT_EQ(view.TileCount(), 4);
    EXPECT_TRUE(prompts.Texts().empty());
}

TEST_F(AddViewTest, TheTwentyFirstTileIsRefusedWithAMessage) {
    // Twenty equal tiles are accepted: the editor does not turn away duplicates or overlaps, so
    // only the count can cause the refusal below.
    for (int i = 0; i < 20; ++i) DragNodes(0, 0, 1, 1);
    EXPECT_EQ(view.TileCount(), 20);
    EXPECT_TRUE(prompts.Texts().empty());
    DragNodes(0, 0, 12, 16);
    EXPECT_EQ(view.TileCount(), 20);
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"At most 20 tiles"});
    // The refused tile must leave no trace in the place after the twentieth, or it could be stored
    // with the others.
    EXPECT_EQ(view.Tiles()[20], CellRect{});
    view.Reset();
    EXPECT_EQ(view.TileCount(), 0);
}

}  // namespace
}  // namespace tovira::ui

// --- The main frame taking a layout ------------------------------------------------------------

namespace tovira::test {
using ui::CMainFrame;
namespace {

TEST(LayoutCommand, TheChosenTilesGoIntoTheEngineWithTheCamerasKeptOrPlaced) {
    PlayerFolders folders;
    // The variable is set before the frame is built and, being declared earlier, outlives it, so
    // it holds for the frame's whole life.
    ScopedEnv registry{"TOVIREX_REGISTRY", folders.registry};
    ScriptedPrompts prompts;
    std::string bytes = ui::FreeFile();
    ui::PutEntry(bytes, 0, 0, CellRect{0, 0, 8, 12});
    ui::PutEntry(bytes, 0, 1, CellRect{8, 0, 17, 12});
    WriteBytes(folders.home + "pviews.cfg", bytes);

    CMainFrame frame(prompts, folders.home);
    ASSERT_TRUE(StartFrame(frame));
    frame.UseLayoutDialog();
    CStorage& engine = frame.Storage();
    engine.AddCamera(0);
    engine.AddCamera(5);
    // This leaves one of the layout's two tiles without a camera, which gives camera 5 somewhere
    // to go.
    engine.SetCellCamera(1, -1);  // "No Camera" in the second cell

    // Play without a layout asks for one; cancelled, nothing changes.
    ui::WhenModal([](QWidget* shown) { ui::Press(shown, "id2"); });
    frame.OnCommand(ui::cmd::kPlayForward);
    // A layout of -1 means none has been chosen; 0 is the first one read.
    EXPECT_EQ(frame.CurrentSettings().layout, -1);
    EXPECT_EQ(engine.CellLayout(0), CellRect{});

    ui::WhenModal([](QWidget* shown) {
        shown->findChild<QListWidget*>("id1010")->setCurrentRow(0);
        ui::Press(shown, "id1");
    });
    frame.OnCommand(ui::cmd::kChooseLayout);
    EXPECT_EQ(frame.CurrentSettings().layout, 0);
    EXPECT_EQ(engine.CellLayout(0), (CellRect{0, 0, 8, 12}));
    EXPECT_EQ(engine.CellLayout(1), (CellRect{8, 0, 17, 12}));
    EXPECT_EQ(engine.CellLayout(2), CellRect{});
    EXPECT_EQ(engine.CellCamera(0), 0);
    EXPECT_EQ(engine.CellCamera(1), 5);  // not placed by the layout: the free tile takes it
    EXPECT_EQ(engine.CellCamera(2), 2);  // hidden cells keep their camera
    // Neither the cancelled play command nor the choice of a layout may leave the engine playing.
    EXPECT_TRUE(engine.IsStopped());
    frame.close();
}

}  // namespace
}  // namespace tovira::test
