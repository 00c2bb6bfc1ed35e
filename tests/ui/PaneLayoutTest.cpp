// Where the panes go, and the strip drag's limits.

#include <gtest/gtest.h>

#include "PaneLayout.h"

namespace tovira::test {
namespace {

using ui::PaneLayout;

TEST(PaneLayout, PanesForAClientAreaWithTheColumnExpandedAndCollapsed) {
    PaneLayout layout;
    layout.SetColumnExpanded(true);
    layout.SetClientSize(QSize(1000, 728));  // usable height 700, bottom a third of it
    ASSERT_EQ(layout.BottomHeight(), 233);
    PaneLayout::Panes p = layout.Compute();
    EXPECT_EQ(p.video, QRect(0, 0, 835, 467));
    EXPECT_EQ(p.cameras, QRect(835, 0, 160, 327));
    EXPECT_EQ(p.commands, QRect(835, 327, 160, 140));
    EXPECT_EQ(p.hourHeader, QRect(0, 467, 995, 23));
    EXPECT_EQ(p.strip, p.hourHeader);
    EXPECT_EQ(p.timeline, QRect(0, 490, 995, 210));

    layout.SetColumnExpanded(false);
    const PaneLayout::Panes c = layout.Compute();
    EXPECT_EQ(c.video, QRect(0, 0, 835 + 147, 467));
    EXPECT_EQ(c.cameras, QRect(982, 0, 13, 327));
    EXPECT_EQ(c.commands, QRect(982, 327, 13, 140));
    EXPECT_EQ(c.timeline, p.timeline);

    // A saved bottom height is kept on a new size.
    layout.SetClientSize(QSize(800, 528));
    EXPECT_EQ(layout.BottomHeight(), 233);
    EXPECT_EQ(layout.Compute().hourHeader, QRect(0, 500 - 233, 795, 23));
}

TEST(PaneLayout, StripDragStaysBetween80AndAThirdOfTheHeight) {
    struct Case {
        int bottom, moveBy, expected;
    };
    // Usable height 700: the limits are 80 and 233. Moving down shrinks the bottom area.
    const Case cases[] = {
        {80, 10, 80},                      // at the minimum: no smaller
        {80, -10, 90},   {233, -10, 233},  // at a third: no larger
        {233, 10, 223},  {100, 50, 80},    // a fast move stops at the limit
        {200, -90, 233}, {150, 0, 150},
    };
    for (const Case& c : cases) {
        PaneLayout layout;
        layout.SetBottomHeight(c.bottom);
        layout.SetClientSize(QSize(1000, 728));
        const int top = layout.Compute().strip.top();
        ASSERT_TRUE(layout.BeginDrag(QPoint(300, top + 7)));
        EXPECT_EQ(layout.DragTo(QPoint(300, top + 7 + c.moveBy)), c.expected != c.bottom);
        EXPECT_EQ(layout.BottomHeight(), c.expected) << "from " << c.bottom << " by " << c.moveBy;
        EXPECT_TRUE(layout.Dragging());
    }
}

TEST(PaneLayout, DragStartsOnlyInTheStripAndEndsOutsideThePanes) {
    PaneLayout layout;
    layout.SetClientSize(QSize(1000, 728));
    const int top = layout.Compute().strip.top();
    EXPECT_FALSE(layout.BeginDrag(QPoint(300, top - 1)));
    EXPECT_FALSE(layout.BeginDrag(QPoint(300, top + 23)));
    EXPECT_FALSE(layout.BeginDrag(QPoint(996, top + 5)));  // right of the strip
    EXPECT_FALSE(layout.Dragging());
    ASSERT_TRUE(layout.BeginDrag(QPoint(300, top)));
    EXPECT_FALSE(layout.DragTo(QPoint(300, 701)));
    EXPECT_FALSE(layout.Dragging());
    EXPECT_EQ(layout.BottomHeight(), 233);
}

}  // namespace
}  // namespace tovira::test
