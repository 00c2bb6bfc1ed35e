// The speed measured beside the slider: its window over wall time and its text.

#include <gtest/gtest.h>

#include "SpeedMeter.h"

namespace tovira::test {
namespace {

using std::chrono::milliseconds;
using ui::SpeedMeter;

TEST(SpeedMeter, TextIsAFactorWithOneDecimalUnlessWholeAndAMinusBackward) {
    const struct {
        double factor;
        const char* text;
    } cases[] = {{1.0, "×1"},  {12.6, "×12.6"}, {-2.0, "−×2"},  {0.0, "×0"},        {-0.02, "×0"},
                 {0.96, "×1"}, {0.444, "×0.4"}, {25.04, "×25"}, {-12.56, "−×12.6"}, {100.0, "×100"}};
    for (const auto& c : cases) EXPECT_EQ(SpeedMeter::Text(c.factor), QString::fromUtf8(c.text)) << c.factor;
}

TEST(SpeedMeter, MeasuresOverTheLastSecondsOnly) {
    SpeedMeter meter;
    const SpeedMeter::Clock::time_point t0{};
    meter.Sample(t0, -1);  // nothing shown yet
    meter.Sample(t0, 1000);
    EXPECT_FALSE(meter.Factor());
    meter.Sample(t0 + milliseconds(200), 1005);
    EXPECT_FALSE(meter.Factor()) << "too short a span to say";
    // Ten seconds at 25 frame numbers a second (×1), sampled every half second...
    std::int32_t position = 1000;
    auto at = t0;
    for (int i = 1; i <= 20; ++i)
        meter.Sample(at = t0 + milliseconds(500 * i), position = 1000 + 12 * i + i / 2);
    ASSERT_TRUE(meter.Factor());
    EXPECT_NEAR(*meter.Factor(), 1.0, 0.01);
    // ...then two seconds at ×12.5 backward: the window holds them and one second of before.
    for (int i = 1; i <= 4; ++i) meter.Sample(at + milliseconds(500 * i), position - 156 * i);
    EXPECT_NEAR(*meter.Factor(), (-156 * 4 + 25) / 25.0 / 3.0, 0.05);
    for (int i = 5; i <= 6; ++i) meter.Sample(at + milliseconds(500 * i), position - 156 * i);
    EXPECT_NEAR(*meter.Factor(), -12.48, 0.05);

    // A jump: the position left is not the start of the new pace.
    meter.Reset(500);
    EXPECT_FALSE(meter.Factor());
    meter.Sample(t0, 500);
    meter.Sample(t0 + milliseconds(500), 500);
    meter.Sample(t0 + milliseconds(1000), 9000);
    meter.Sample(t0 + milliseconds(2000), 9025);
    EXPECT_NEAR(*meter.Factor(), 1.0, 0.01);
}

}  // namespace
}  // namespace tovira::test
