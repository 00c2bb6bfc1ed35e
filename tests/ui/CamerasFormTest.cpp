// The camera form over a real engine: where Populate puts the boxes, the shown count and the
// timeline height through any clicks, and the grid's camera menu.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <functional>
#include <vector>

#include "CamerasForm.h"
#include "ListMenu.h"
#include "TestSupport.h"
#include "engine/Storage.h"

namespace tovira::test {
using ui::CListMenu;
namespace {

using ui::CCamerasForm;

class FakeFrame : public ui::CamerasFormHost {
  public:
    explicit FakeFrame(CStorage& engine) : engine_(engine) {}
    CStorage& Engine() override { return engine_; }
    int ShownCameraCount() const override { return shown; }
    void SetShownCameraCount(int count) override { shown = count; }
    void StopPlayback() override { ++stops; }
    void SetTimelineScrollHeight(int height) override { timelineHeight = height; }
    void RepaintTimeline() override {}
    CListMenu& GridCameraMenu() override { return menu; }

    int shown = 0, stops = 0, timelineHeight = -1;
    CListMenu menu;

  private:
    CStorage& engine_;
};

class CamerasFormTest : public ::testing::Test {
  protected:
    TempDir logs;
    ScriptedPrompts prompts;
    CStorage engine{prompts, logs.str()};
    FakeFrame frame{engine};
    CCamerasForm form{frame};

    // `channels` channels (4 ports a board) of which `present` recorded on the day.
    void Day(int channels, const std::vector<int>& present) {
        ASSERT_TRUE(engine.InitSystem(channels / 4, 4, std::vector<std::string>{}));
        for (const int camera : present) {
            engine.SetCameraHasData(camera, true);
            engine.AddCamera(camera);
            engine.SetCameraName(camera, "Camera " + std::to_string(camera));
        }
        form.Populate();
    }
    int CheckedVisible() const {
        int n = 0;
        for (int c = 0; c < CCamerasForm::kBoxes; ++c)
            n += form.BoxShown(c) && form.Box(c)->isChecked() ? 1 : 0;
        return n;
    }
};

TEST_F(CamerasFormTest, PopulatePlacesOneBoxPerPresentCameraInChannelOrder) {
    std::vector<int> twelve;
    for (int c = 0; c < 12; ++c) twelve.push_back(c);
    struct Case {
        int channels;
        std::vector<int> present;
        std::vector<int> placedYs;  // of the present cameras, in channel order
        int scrollTotal;
    };
    const Case cases[] = {
        {16, {7, 0, 3}, {40, 70, 100}, 140},
        {20, twelve, {40, 70, 100, 130, 160, 190, 220, 250, 280, 310, 340, 370}, 410},
        {16, {2, 17}, {40}, 80},  // camera 17 has no channel among 16
        {20, {}, {}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        CCamerasForm f(frame);
        ASSERT_TRUE(engine.InitSystem(c.channels / 4, 4, std::vector<std::string>{}));
        for (int n = 0; n < CStorage::kCameraNames; ++n) engine.SetCameraHasData(n, false);
        for (const int n : c.present) {
            engine.SetCameraHasData(n, true);
            engine.SetCameraName(n, "Camera " + std::to_string(n));
        }
        EXPECT_EQ(f.Populate(), static_cast<int>(c.placedYs.size()));
        std::size_t k = 0;
        for (int n = 0; n < CCamerasForm::kBoxes; ++n) {
            const QCheckBox& box = *f.Box(n);
            ASSERT_EQ(box.objectName(), QStringLiteral("id%1").arg(1002 + n));
            const bool placed =
                n < c.channels && std::find(c.present.begin(), c.present.end(), n) != c.present.end();
            EXPECT_EQ(f.BoxShown(n), placed) << n;
            if (!placed) continue;
            EXPECT_EQ(box.geometry().topLeft(), QPoint(10, c.placedYs[k++])) << n;
            EXPECT_EQ(box.height(), 30);
            EXPECT_EQ(box.text(), QStringLiteral("Camera %1").arg(n));
        }
        EXPECT_EQ(f.ScrollTotal(), c.scrollTotal);
        EXPECT_EQ(f.ButtonsShown(), !c.placedYs.empty());
        EXPECT_EQ(f.SelectAllButton().objectName(), QStringLiteral("id1000"));
        EXPECT_EQ(f.ClearAllButton().objectName(), QStringLiteral("id1001"));
    }
}

TEST_F(CamerasFormTest, ShownCountFollowsTheCheckedBoxesThroughAnyClicks) {
    Day(16, {0, 3, 7});
    struct Step {
        const char* name;
        std::function<void()> run;
        int shown;
    };
    const Step steps[] = {
        {"click 3", [&] { form.Box(3)->click(); }, 1},
        {"select all adds the two unchecked", [&] { form.SelectAll(); }, 3},
        {"select all again adds none", [&] { form.SelectAll(); }, 3},
        {"click 7 off", [&] { form.Box(7)->click(); }, 2},
        {"turning on a shown camera counts it once", [&] { form.ToggleCamera(0, true); }, 2},
        {"clear all", [&] { form.ClearAll(); }, 0},
        {"clear all again", [&] { form.ClearAll(); }, 0},
        {"click 0", [&] { form.Box(0)->click(); }, 1},
    };
    for (const Step& step : steps) {
        step.run();
        SCOPED_TRACE(step.name);
        EXPECT_EQ(frame.shown, step.shown);
        EXPECT_EQ(CheckedVisible(), frame.shown);
        EXPECT_EQ(engine.ShownCount(), frame.shown);
        EXPECT_EQ(frame.timelineHeight, 25 * frame.shown + 20);
        for (const int c : {0, 3, 7}) EXPECT_EQ(engine.IsCameraShown(c), form.Box(c)->isChecked()) << c;
    }
    // The engine was stopped throughout: nothing had to be stopped first.
    EXPECT_EQ(frame.stops, 0);

    // While playback runs the whole form is disabled.
    form.Enable(false);
    for (const int c : {0, 3, 7}) EXPECT_FALSE(form.Box(c)->isEnabled());
    EXPECT_FALSE(form.SelectAllButton().isEnabled());
    EXPECT_FALSE(form.ClearAllButton().isEnabled());
    form.Enable(true);
    EXPECT_TRUE(form.Box(3)->isEnabled());
    EXPECT_TRUE(form.ClearAllButton().isEnabled());
}

TEST_F(CamerasFormTest, CameraMenuBeginsWithNoCameraThenShownCamerasInChannelOrder) {
    Day(16, {0, 3, 7});
    engine.SetCameraName(3, std::string(200, 'n'));
    for (const int c : {7, 0, 3}) form.ToggleCamera(c, true);
    using Entries = std::vector<std::pair<QString, int>>;
    auto entries = [&] {
        Entries out;
        for (const CListMenu::Entry& e : frame.menu.Entries()) out.emplace_back(e.text, e.id);
        return out;
    };
    EXPECT_EQ(
        entries(),
        (Entries{
            {"No Camera", 59999}, {"Camera 0", 60000}, {QString(127, u'n'), 60003}, {"Camera 7", 60007}}));
    form.ToggleCamera(3, false);
    EXPECT_EQ(entries(), (Entries{{"No Camera", 59999}, {"Camera 0", 60000}, {"Camera 7", 60007}}));
}

}  // namespace
}  // namespace tovira::test
