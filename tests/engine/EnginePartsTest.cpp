// The engine's parts alone: the frame map's entries and searches, the mark's clicks, the grid's
// hit test and layout.

#include <gtest/gtest.h>

#include <vector>

#include "engine/CellGrid.h"
#include "engine/FrameMap.h"
#include "engine/Marks.h"

namespace tovira {
namespace {

// Slot 2 rather than 0, so that a frame of the slot before still has a positive number. Entries
// are addressed by k, the frame number less kBase.
constexpr int kSlot = 2;
constexpr std::int32_t kBase = kSlot * FrameMap::kFrames;

TEST(FrameMapTest, RecordsFillGapsAndTheSearchesFindOnlyRecordedFrames) {
    FrameMap map;
    int previous = -1;
    // Camera 4: a record of the slot before, then frames 3 and 7 of the slot, then one after it.
    for (const auto& [frame, position] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {kBase - 5, 10}, {kBase + 3, 100}, {kBase + 7, 200}, {kBase + FrameMap::kFrames + 1, 300}}) {
        map.Record(4, kSlot, frame, position, previous);
    }
    // The first and last frames cover records outside the slot as well, while the entries below
    // cover the slot alone.
    EXPECT_EQ(map.CameraFirst(4), kBase - 5);
    EXPECT_EQ(map.CameraLast(4), kBase + FrameMap::kFrames + 1);
    // kGap marks the frames between two records, here 4 to 6; kNone marks those before the first
    // and after the last. The record after the slot does not turn frame 8 into a gap.
    const std::vector<std::int32_t> entries{map.Entry(4, 2), map.Entry(4, 3), map.Entry(4, 4),
                                            map.Entry(4, 6), map.Entry(4, 7), map.Entry(4, 8)};
    EXPECT_EQ(entries, (std::vector<std::int32_t>{FrameMap::kNone, 100, FrameMap::kGap, FrameMap::kGap, 200,
                                                  FrameMap::kNone}));
    EXPECT_EQ(map.Entry(4, -1), FrameMap::kNone);
    EXPECT_EQ(map.Entry(4, FrameMap::kFrames), FrameMap::kNone);

    // A search begins at k moved by step and accepts that frame itself. From 3 with step 1 it
    // begins at 4 and finds 7; with step 5 it begins at 8, past the last record, and gives -1.
    // Step 0 on a recorded frame returns that frame.
    const struct {
        int k, step;
        Direction direction;
        int found;
    } searches[] = {
        {3, 1, Direction::Forward, 7},   {3, 5, Direction::Forward, -1}, {7, 1, Direction::Backward, 3},
        {5, 0, Direction::Backward, 3},  {5, 0, Direction::Forward, 7},  {3, 0, Direction::Forward, 3},
        {2, 2, Direction::Backward, -1},
    };
    for (const auto& s : searches) {
        EXPECT_EQ(map.NextRecorded(4, s.k, s.step, s.direction), s.found)
            << "from " << s.k << " step " << s.step << " direction " << LogNumber(s.direction);
    }
    // Either order of the two frames; a span past the slot's ends is cut to the slot.
    EXPECT_EQ(map.LatestRecorded(4, kBase, kBase + 2, kBase + 8), 200);
    // The result is the position stored with the record, not its frame: frames 2 to 6 hold only
    // frame 3, whose position is 100.
    EXPECT_EQ(map.LatestRecorded(4, kBase, kBase + 6, kBase + 2), 100);
    EXPECT_EQ(map.LatestRecorded(4, kBase, kBase - 50, kBase + 4), 100);
    EXPECT_EQ(map.LatestRecorded(4, kBase, kBase + 8, kBase + 5000), -1);

    map.ClearRow(4);
    EXPECT_EQ(map.Entry(4, 3), FrameMap::kNone);
    EXPECT_EQ(map.CameraFirst(4), -1);
}

TEST(MarksTest, ClicksSetTwoCornersOffTheFirstOnesRowAndColumnAndAThirdStartsOver) {
    Marks marks;
    const QPoint a(10, 20), sameRow(50, 20), b(40, 60), c(5, 5);
    marks.Take(3, MarkKind::Corner, a);
    marks.Take(3, MarkKind::Corner, sameRow);  // not taken: the area would be empty
    EXPECT_FALSE(marks.Area());
    marks.Take(3, MarkKind::Move, b);
    EXPECT_EQ(marks.Mouse(), b);
    marks.Take(3, MarkKind::Corner, b);
    // Width and height are plain differences, 40 - 10 and 60 - 20, so the area covers columns 10
    // to 39 and rows 20 to 59.
    EXPECT_EQ(marks.Area(), QRect(10, 20, 30, 40)) << "the far corner's row and column are outside";
    marks.Take(3, MarkKind::Corner, c);  // the third click starts over
    // The third click only clears. Its point is not kept as a new first corner, so the next click
    // at (700, 280) becomes that.
    EXPECT_EQ(marks.First(), Marks::kUnset);
    EXPECT_EQ(marks.Mouse(), Marks::kUnset);
    EXPECT_FALSE(marks.Area());
    marks.Take(3, MarkKind::Corner, QPoint(700, 280));
    marks.Take(3, MarkKind::Corner, QPoint(900, 400));
    EXPECT_EQ(marks.Area(), QRect(700, 280, 20, 8)) << "clipped to the 720 x 288 picture";
    EXPECT_EQ(marks.Clear(), 3);
    EXPECT_EQ(marks.Cell(), -1);
}

TEST(CellGridTest, TheHighestOverlappingCellIsHitAndHiddenCellsStayHiddenAtAnyScale) {
    CellGrid grid;
    EXPECT_EQ(grid.Camera(7), 7);
    EXPECT_EQ(grid.Camera(CellGrid::kCells), -1);
    grid.SetLayout(0, {0, 0, 8, 8});
    grid.SetLayout(5, {4, 4, 12, 12});
    grid.SetCamera(5, 0);  // camera 0 in two cells
    grid.LayOut(10.0, 10.0);
    // Layout units are scaled by 10 and then shifted by 3 across and 2 down: 4 becomes 43 and 42,
    // 12 becomes 123 and 122.
    EXPECT_EQ(grid.Screen(5), (CellRect{43, 42, 123, 122}));
    EXPECT_FALSE(grid.Screen(1).IsSet());
    EXPECT_EQ(grid.CellUnder({60, 60}), 5);
    EXPECT_EQ(grid.CellUnder({20, 20}), 0);
    EXPECT_EQ(grid.CellUnder({123, 60}), -1) << "the right edge is outside";
    CellGrid::Rects rects{};
    // Cell 0 shows camera 0 by default and cell 5 was given it, so both rectangles are reported.
    EXPECT_EQ(grid.ScreensOf(0, rects), 2);
    EXPECT_EQ(grid.LargestTile(0), QSize(80, 80));
    EXPECT_TRUE(grid.InVisibleCell(0));
    // The argument is a camera, not a cell: cell 5 is visible, but camera 5 lost its place when
    // that cell got camera 0.
    EXPECT_FALSE(grid.InVisibleCell(5));
}

}  // namespace
}  // namespace tovira
