// The command panel over a real engine: the saved frame is the picture of the click, the printed
// page (a PDF, read back with poppler's pdftotext and pdftoppm) has the picture and its texts
// where a printout puts them, the buttons follow the selection and play states, and the strip
// collapses and expands the main frame's right-hand column.

#include <gtest/gtest.h>

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrinter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "ArchiveFixture.h"
#include "MainFrame.h"
#include "Prompts.h"
#include "TestSupport.h"
#include "UiFixture.h"
#include "WidgetsEnvironment.h"
#include "display/Jpeg.h"
#include "display/VideoSurface.h"
#include "ui/CommandForm.h"
#include "ui/ExportDlg.h"
#include "ui/PrintGeometry.h"
#include "ui/SystemInfoDlg.h"

namespace tovira::test {
using ui::CMainFrame;
namespace {

using ui::CCommandForm;

const std::string kDate = "12-03-2024";
constexpr std::int32_t kNoon = 1'080'025;  // 12:00:01.00

// Answers the file and printer dialogs; `whileOpen` runs while a dialog is open, as playback
// goes on behind it.
class DialogPrompts final : public Prompts {
  public:
    Answer Message(const std::string& text, const std::string&, Buttons, Icon) override {
        messages.push_back(text);
        return Answer::Ok;
    }
    std::optional<std::string> SaveFile(const std::string&, const std::string&,
                                        const std::string& f) override {
        filter = f;
        if (whileOpen) whileOpen();
        return path;
    }
    std::optional<std::string> OpenFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    bool PrinterSetup(QPrinter&) override {
        ++printerSetups;
        if (whileOpen) whileOpen();
        return printerOk;
    }

    std::optional<std::string> path;
    bool printerOk = true;
    std::function<void()> whileOpen;
    std::vector<std::string> messages;
    std::string filter;
    int printerSetups = 0;
};

// An engine over a one-day archive whose only tile (the whole 640 x 480 grid) shows camera 0
// and is selected.
class SelectedTileTest : public ::testing::Test {
  protected:
    SelectedTileTest() : storage(prompts, dir / "logs"), form(storage, prompts) {
        std::filesystem::create_directories(dir / "archive");
        WriteTestSlot(dir / ("archive/" + kDate), 0, 300);
        EXPECT_TRUE(storage.InitSystem(5, 4, std::vector<std::string>{dir / "archive"}));
        EXPECT_TRUE(storage.SelectDate(kDate));
        storage.SetWnd(&surface, nullptr);
        storage.AddCamera(0);
        storage.SetCameraShown(0, true);
        storage.SetCameraName(0, "Entrance");
        storage.SetFrameLength(0, 1000);
        storage.SetCellLayout(0, {0, 0, 16, 12});
        storage.SetCellCamera(0, 0);
        storage.LayOutCells(40, 40);
        EXPECT_EQ(storage.HitCell({100, 100}), 0);
        const CameraView view = storage.LockCamera(0);
        std::strcpy(view.Overlay().text.data(), "Entrance");
        view.Overlay().frame = kNoon;
    }

    // Colour: four quadrants (blue, green, red, white in blue-green-red bytes); grey: a ramp.
    void ShowPicture(int height, int bitCount, std::uint8_t shift = 0) {
        const CameraView view = storage.LockCamera(0);
        std::uint8_t* p = view.Picture();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < 720; ++x) {
                if (bitCount == 8) {
                    p[y * 720 + x] = static_cast<std::uint8_t>(x / 3 + shift);
                    continue;
                }
                const int quadrant = (y >= height / 2) * 2 + (x >= 360);
                static constexpr std::uint8_t kBgr[4][3] = {
                    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
                for (int c = 0; c < 3; ++c)
                    p[(y * 720 + x) * 3 + c] = static_cast<std::uint8_t>(kBgr[quadrant][c] ^ shift);
            }
        }
        view.Format() = PictureFormat{720, height, static_cast<std::int16_t>(bitCount)};
    }

    TempDir dir;
    DialogPrompts prompts;
    VideoSurface surface{QSize(640, 480)};
    CStorage storage;
    CCommandForm form;
};

TEST(SnapshotPathTest, JpgIsAddedUnlessTheNameHoldsItAnywhere) {
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {{"snap", "snap.jpg"},
                 {"a.jpg.bak", "a.jpg.bak"},
                 {"A.JPG", "A.JPG.jpg"},
                 {"/tmp/x.jpg", "/tmp/x.jpg"}};
    for (const auto& c : cases) EXPECT_EQ(CCommandForm::SnapshotPath(c.chosen), c.written) << c.chosen;
}

TEST_F(SelectedTileTest, SavedFrameIsThePictureAtTheClickNotTheOneShownWhileTheDialogIsOpen) {
    const struct { int height, bitCount; } cases[] = {{576, 24}, {288, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitCount);
        ShowPicture(c.height, c.bitCount);
        std::vector<std::uint8_t> shown = [&] {
            const CameraView view = storage.LockCamera(0);
            return std::vector<std::uint8_t>(view.Picture(),
                                             view.Picture() + 720 * c.height * c.bitCount / 8);
        }();
        // Playback moves on while the user picks the file.
        prompts.whileOpen = [&] { ShowPicture(c.height, c.bitCount, 0x80); };
        const std::string base = dir / ("snap" + std::to_string(c.bitCount));
        prompts.path = base;
        form.SaveFrame();
        EXPECT_EQ(prompts.filter, "JPEG files (*.jpg)");

        const std::string jpeg = ReadBytes(base + ".jpg");
        ASSERT_FALSE(jpeg.empty());
        std::vector<std::uint8_t> decoded(CJpeg::kMaxPictureBytes);
        int width = 0, height = 0, channels = 0;
        ASSERT_TRUE(CJpeg::Decode(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(),
                                  decoded.data(), decoded.size(), 0, width, height, channels));
        EXPECT_EQ(width, 720);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(channels, c.bitCount / 8);
        long long error = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) error += std::abs(int(decoded[i]) - int(shown[i]));
        EXPECT_LT(error / static_cast<long long>(shown.size()), 6);  // quality 50, lossy
    }
    // A cancelled dialog writes nothing.
    prompts.whileOpen = nullptr;
    prompts.path = std::nullopt;
    const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    form.SaveFrame();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before);
}

TEST_F(SelectedTileTest, AFrameThatCompressesPoorlyIsSavedWhole) {
    // Grey pixels black or white at random: at quality 50 more than 200,000 bytes of JPEG.
    std::mt19937 random(7);
    {
        const CameraView view = storage.LockCamera(0);
        for (std::size_t i = 0; i < 720 * 576; ++i) view.Picture()[i] = (random() & 1) ? 255 : 0;
        view.Format() = PictureFormat{720, 576, 8};
    }
    prompts.path = dir / "noise.jpg";
    form.SaveFrame();
    const std::string jpeg = ReadBytes(dir / "noise.jpg");
    EXPECT_GT(jpeg.size(), 200'000u);
    std::vector<std::uint8_t> decoded(CJpeg::kMaxPictureBytes);
    int width = 0, height = 0, channels = 0;
    EXPECT_TRUE(CJpeg::Decode(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), decoded.data(),
                              decoded.size(), 0, width, height, channels));
}

TEST(PrintGeometryTest, PictureFontAndTextPlacesFollowThePage) {
    const struct {
        int horizontal, vertical;
        bool landscape;
        ui::PrintGeometry expected;
    } cases[] = {
        // A portrait page 4800 pixels wide.
        {4800, 6000, false, {4400, 3520, 183, 330, 330, 1400, 200, 383}},
        // Landscape: the page's height less 600 decides, the width is 1.25 times that.
        {6000, 4800, true, {5250, 4200, 218, 336, 336, 1612, 200, 418}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::ComputePrintGeometry(c.horizontal, c.vertical, c.landscape), c.expected) << c.landscape;
    }
    EXPECT_EQ(ui::PrintTime(kNoon), "12:00:01");
    EXPECT_EQ(ui::PrintTime(90'000 * 25 - 1), "24:59:59");
}

struct Word {
    std::string text;
    double x, y, height;  // printer pixels
};

// The words of a PDF page with their boxes in printer pixels at `dpi`, in the order drawn (raw:
// otherwise a copy drawn over another slightly shifted is taken for bold and dropped).
std::vector<Word> PdfWords(const std::string& pdf, const std::string& html, int dpi) {
    EXPECT_EQ(std::system(("pdftotext -raw -bbox " + Quote(pdf) + " " + Quote(html)).c_str()), 0);
    std::vector<Word> words;
    std::istringstream in(ReadBytes(html));
    std::string line;
    const double scale = dpi / 72.0;
    while (std::getline(in, line)) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        char text[128] = {};
        if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%127[^<]",
                        &x0, &y0, &x1, &y1, text) == 5) {
            words.push_back({text, x0 * scale, y0 * scale, (y1 - y0) * scale});
        }
    }
    return words;
}

TEST_F(SelectedTileTest, PrintedPageHoldsThePictureAndItsTextsWithTheirShadows) {
    ShowPicture(576, 24);
    // The frame at the click is printed, whatever playback shows while the dialog is open.
    prompts.whileOpen = [&] { storage.LockCamera(0).Overlay().frame = 0; };
    const std::string pdf = dir / "page.pdf";
    QPrinter& printer = form.Printer();
    // Laid out in the printer's own pixels, not the screen's.
    EXPECT_GE(printer.resolution(), 300);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setResolution(600);
    printer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(8, 10), QPageSize::Inch), QPageLayout::Portrait, QMarginsF()));
    printer.setFullPage(true);
    ASSERT_EQ(printer.width(), 4800);  // the portrait page 4800 pixels wide

    form.Print();
    EXPECT_EQ(prompts.printerSetups, 1);
    EXPECT_TRUE(prompts.messages.empty());
    const RunResult info = RunShell("pdfinfo " + Quote(pdf));
    EXPECT_NE(info.out.find("VPrint  \n"), std::string::npos) << info.out;

    // Each text twice: black at its place, white 4 pixels left of and above it.
    const std::vector<Word> words = PdfWords(pdf, dir / "page.html", 600);
    const struct {
        const char* text;
        double x, y;
    } expected[] = {{"Entrance", 330, 200}, {kDate.c_str(), 330, 383}, {"12:00:01", 1400, 383}};
    for (const auto& e : expected) {
        std::vector<Word> found;
        for (const Word& w : words) {
            if (w.text == e.text) found.push_back(w);
        }
        ASSERT_EQ(found.size(), 2u) << e.text;
        std::sort(found.begin(), found.end(), [](const Word& a, const Word& b) { return a.x < b.x; });
        EXPECT_NEAR(found[1].x, e.x, 2) << e.text;
        EXPECT_NEAR(found[0].x, e.x - 4, 2) << e.text;
        EXPECT_NEAR(found[1].y - found[0].y, 4, 1) << e.text;
        // The box is the character cell, 183 pixels high, from the line's top.
        EXPECT_NEAR(found[1].y, e.y, 3) << e.text;
        EXPECT_NEAR(found[1].height, 183, 6) << e.text;
    }

    // At 60 dpi a printer pixel is a tenth of a raster pixel: the picture covers (30, 20) to
    // (470, 372), blue at the top left, white at the bottom right, the page white around it.
    ASSERT_EQ(std::system(("pdftoppm -r 60 -singlefile " + Quote(pdf) + " " + Quote(dir / "page")).c_str()),
              0);
    const QImage page(QString::fromStdString(dir / "page.ppm"));
    ASSERT_EQ(page.size(), QSize(480, 600));
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
               std::abs(qBlue(a) - qBlue(b)) < 40;
    };
    const QRgb blue = qRgb(0, 0, 255), red = qRgb(255, 0, 0), white = qRgb(255, 255, 255),
               green = qRgb(0, 255, 0);
    const struct {
        QPoint at;
        QRgb colour;
    } probes[] = {{{31, 100}, blue},   {{28, 100}, white}, {{468, 100}, green}, {{472, 100}, white},
                  {{400, 22}, green},  {{400, 18}, white}, {{31, 370}, red},    {{31, 374}, white},
                  {{468, 370}, white}, {{468, 375}, white}};
    for (const auto& p : probes) {
        EXPECT_TRUE(near(page.pixel(p.at), p.colour))
            << p.at.x() << "," << p.at.y() << " " << std::hex << page.pixel(p.at);
    }
}

TEST_F(SelectedTileTest, CancelledOrFailedPrintsMakeNoPage) {
    ShowPicture(576, 24);
    QPrinter& printer = form.Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const struct {
        bool confirmed;
        std::string file;
        std::vector<std::string> messages;
    } cases[] = {
        {false, dir / "cancelled.pdf", {}},
        {true, dir / "no-such-folder/page.pdf", {"Error StartDoc"}},
    };
    for (const auto& c : cases) {
        prompts.messages.clear();
        prompts.printerOk = c.confirmed;
        printer.setOutputFileName(QString::fromStdString(c.file));
        form.Print();
        EXPECT_FALSE(std::filesystem::exists(c.file)) << c.file;
        EXPECT_EQ(prompts.messages, c.messages) << c.file;
    }
}

TEST_F(SelectedTileTest, ButtonsShowTheirPicturesAndReportClicks) {
    const struct {
        std::function<void()> act;
        int exportPicture, printPicture, savePicture;
    } steps[] = {
        {[&] { form.SelectionState(false); }, 130, 134, 135},
        {[&] { form.SelectionState(true); }, 130, 131, 132},
        {[&] { form.SetExportEnabled(false); }, 133, 131, 132},
        {[&] { form.SetExportEnabled(true); }, 130, 131, 132},
    };
    auto button = [&](int id) { return form.findChild<QPushButton*>(QStringLiteral("id%1").arg(id)); };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(form.Picture(CCommandForm::kExport), s.exportPicture);
        EXPECT_EQ(form.Picture(CCommandForm::kPrint), s.printPicture);
        EXPECT_EQ(form.Picture(CCommandForm::kSaveFrame), s.savePicture);
        EXPECT_EQ(form.Picture(CCommandForm::kSystemInfo), 162);
        EXPECT_EQ(button(CCommandForm::kExport)->isEnabled(), s.exportPicture == 130);
        EXPECT_EQ(button(CCommandForm::kPrint)->isEnabled(), s.printPicture == 131);
        EXPECT_EQ(button(CCommandForm::kSaveFrame)->isEnabled(), s.savePicture == 132);
        EXPECT_TRUE(button(CCommandForm::kSystemInfo)->isEnabled());
    }
    QSignalSpy exportSpy(&form, &CCommandForm::ExportClicked),
        infoSpy(&form, &CCommandForm::SystemInfoClicked);
    button(CCommandForm::kExport)->click();
    button(CCommandForm::kSystemInfo)->click();
    EXPECT_EQ(exportSpy.count(), 1);
    EXPECT_EQ(infoSpy.count(), 1);
}

// The panel in its place in the main frame.
class CommandPaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteTestSlot(folders.Day(kDate), 0, 300, 10);
        frame = std::make_unique<CMainFrame>(prompts, folders.home);
        ASSERT_TRUE(StartFrame(*frame));
    }
    void TearDown() override { frame.reset(); }

    PlayerFolders folders;
    ScopedEnv registry{"TOVIREX_REGISTRY", folders.registry};
    ScriptedPrompts prompts;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(CommandPaneTest, StripClickedTwiceReturnsTheColumnToItsWidthAndPicture) {
    ui::CCommandForm& form = frame->CommandForm();
    QWidget* strip = form.findChild<QWidget*>(QStringLiteral("id1009"));
    ASSERT_NE(strip, nullptr);
    // No settings yet: the column starts collapsed.
    const int videoWidth = frame->PaneGeometry().video.width();
    ASSERT_EQ(form.width(), ui::PaneLayout::kColumnCollapsed);
    ASSERT_EQ(form.Picture(CCommandForm::kStrip), 140);

    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(5, 50));
    EXPECT_EQ(form.width(), ui::PaneLayout::kColumnExpanded);
    EXPECT_EQ(frame->PaneGeometry().video.width(), videoWidth - 147);
    EXPECT_EQ(form.Picture(CCommandForm::kStrip), 139);
    EXPECT_TRUE(frame->CurrentSettings().columnExpanded);

    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(5, 50));
    EXPECT_EQ(form.width(), ui::PaneLayout::kColumnCollapsed);
    EXPECT_EQ(frame->PaneGeometry().video.width(), videoWidth);
    EXPECT_EQ(form.Picture(CCommandForm::kStrip), 140);
}

TEST_F(CommandPaneTest, ExportIsUnavailableWhilePlayingAndSelectionEnablesTheFrameButtons) {
    ASSERT_NO_FATAL_FAILURE(OpenDayWithCamera0(*frame, kDate));
    frame->ApplyLayout(WholeGrid());

    ui::CCommandForm& form = frame->CommandForm();
    const struct {
        const char* name;
        std::function<void()> act;
        int exportPicture;
    } steps[] = {
        {"play forward", [&] { frame->PlayForward(); }, 133},
        {"pause", [&] { frame->Pause(); }, 130},
        {"play backward", [&] { frame->PlayBackward(); }, 133},
        {"stop", [&] { frame->Stop(); }, 130},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(form.Picture(CCommandForm::kExport), s.exportPicture) << s.name;
    }
    frame->TileSelected(true);
    EXPECT_EQ(form.Picture(CCommandForm::kSaveFrame), 132);
    frame->TileSelected(false);
    EXPECT_EQ(form.Picture(CCommandForm::kPrint), 134);
    // A stopped engine has no selected tile any more.
    frame->TileSelected(true);
    frame->Stop();
    EXPECT_EQ(form.Picture(CCommandForm::kSaveFrame), 135);

    // Export (usable again once stopped) pauses and opens the export dialog.
    bool pausedWhenShown = false;
    QTimer::singleShot(0, [&] {
        pausedWhenShown = frame->PauseState() && frame->ExportDialog() && frame->ExportDialog()->isVisible();
        if (frame->ExportDialog()) frame->ExportDialog()->reject();
    });
    form.findChild<QPushButton*>(QStringLiteral("id1005"))->click();
    EXPECT_TRUE(pausedWhenShown);

    // System information opens another window on each click.
    auto* info = form.findChild<QPushButton*>(QStringLiteral("id1013"));
    info->click();
    QPointer<QWidget> first = frame->LastSystemInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    info->click();
    EXPECT_NE(frame->LastSystemInfo(), first.data());
    EXPECT_TRUE(first->isVisible());
}

}  // namespace
}  // namespace tovira::test
