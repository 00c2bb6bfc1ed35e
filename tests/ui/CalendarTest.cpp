// The date picker: its month grids, which days can be clicked, what a click on a day of the
// month before or after selects, the date texts, the colours as painted, and the selection kept
// between runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "WidgetsEnvironment.h"
#include "ui/Calendar.h"
#include "ui/TextTable.h"

namespace tovira::ui {
namespace {

// Month names "d1".."d12" after a day number, "t1".."t12" in titles, and the labels.
TextTable CalendarTexts() {
    TextTable texts;
    for (int m = 1; m <= 12; ++m) {
        texts.Set(m - 1, "d" + std::to_string(m));
        texts.Set(12 + m - 1, "t" + std::to_string(m));
    }
    texts.Set(24, "Today:");
    texts.Set(25, "yr");
    texts.Set(26, "y.");
    texts.Set(27, "Pick a day");
    for (int c = 0; c < 7; ++c) texts.Set(28 + c, "w" + std::to_string(c + 1));
    return texts;
}

class CalendarTest : public ::testing::Test {
  protected:
    CalendarTest() : texts(CalendarTexts()), calendar(texts) {
        calendar.SetTodaySource([this] { return today; });
    }

    // Puts the month of `date` on display, today being `date`.
    void ShowMonthOf(QDate date) {
        today = date;
        calendar.ApplyTexts();  // a calendar that never showed a month takes today's
        const int wanted = date.year() * 12 + date.month();
        while (calendar.ShownYear() * 12 + calendar.ShownMonth() < wanted) calendar.NextMonth();
        while (calendar.ShownYear() * 12 + calendar.ShownMonth() > wanted) calendar.PreviousMonth();
    }

    QLabel* Cell(int k) const { return calendar.findChild<QLabel*>(QStringLiteral("id%1").arg(1022 + k)); }
    std::string Text(int k) const { return Cell(k)->text().toStdString(); }
    std::vector<int> EnabledCells() const {
        std::vector<int> cells;
        for (int k = 1; k <= 42; ++k) {
            if (Cell(k)->isEnabled()) cells.push_back(k);
        }
        return cells;
    }
    void Click(int k) { QTest::mouseClick(Cell(k), Qt::LeftButton); }

    TextTable texts;
    QDate today{2004, 7, 20};
    CCalendar calendar;
};

TEST_F(CalendarTest, GridsPutTheFirstOnItsWeekdayWithTheNeighbouringMonthsAround) {
    struct Case {
        int month, year;
        int firstCell, length;
        std::string cell1, cell42;  // a day of the month before, a day of the month after
    };
    const Case cases[] = {
        {7, 2004, 4, 31, "28", "8"},   // Thursday; June has 30 days
        {2, 2008, 5, 29, "28", "9"},   // leap year
        {2, 2009, 7, 28, "26", "8"},   // Sunday: the 1st in the last column
        {3, 2008, 6, 31, "25", "6"},   // the leading cells end on 29 February
        {2, 1900, 4, 28, "29", "11"},  // a century is no leap year ...
        {2, 2000, 2, 29, "31", "12"},  // ... unless divisible by 400
        {1, 2005, 6, 31, "27", "6"},   // the leading cells are December of the year before
        {3, 2004, 1, 31, "1", "11"},   // Monday: no leading cells, trailing from cell 32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.year));
        ShowMonthOf(QDate(c.year, c.month, 15));
        EXPECT_EQ(calendar.FirstCell(), c.firstCell);
        EXPECT_EQ(Text(c.firstCell), "1");
        EXPECT_EQ(Text(c.firstCell + c.length - 1), std::to_string(c.length));
        if (c.firstCell + c.length <= 42) {
            EXPECT_EQ(Text(c.firstCell + c.length), "1");
        }
        EXPECT_EQ(Text(1), c.cell1);
        EXPECT_EQ(Text(42), c.cell42);
        EXPECT_EQ(calendar.findChild<QLabel*>("id1013")->text().toStdString(),
                  "t" + std::to_string(c.month) + " " + std::to_string(c.year) + " yr");
    }
    // July 2004 in full: 28 to 30 June, 1 to 31 July, 1 to 8 August.
    ShowMonthOf(QDate(2004, 7, 1));
    std::vector<std::string> shown;
    for (int k = 1; k <= 42; ++k) shown.push_back(Text(k));
    std::vector<std::string> expected = {"28", "29", "30"};
    for (int d = 1; d <= 31; ++d) expected.push_back(std::to_string(d));
    for (int d = 1; d <= 8; ++d) expected.push_back(std::to_string(d));
    EXPECT_EQ(shown, expected);
}

TEST_F(CalendarTest, PagingWrapsAtTheYearEnds) {
    ShowMonthOf(QDate(2004, 12, 1));
    calendar.findChild<QPushButton*>("id1001")->click();
    EXPECT_EQ(calendar.ShownMonth(), 1);
    EXPECT_EQ(calendar.ShownYear(), 2005);
    EXPECT_EQ(calendar.findChild<QLabel*>("id1013")->text(), QStringLiteral("t1 2005 yr"));
    calendar.findChild<QPushButton*>("id1000")->click();
    calendar.findChild<QPushButton*>("id1000")->click();
    EXPECT_EQ(calendar.ShownMonth(), 11);
    EXPECT_EQ(calendar.ShownYear(), 2004);
}

TEST_F(CalendarTest, OnlyValidDayFolderNamesAreOffered) {
    calendar.FillFromFolderNames({"stale-01-07-2004"});
    calendar.FillFromFolderNames({
        "/archive/12-07-2004",  // the last 10 characters count
        "31-07-2004",
        "01-08-2200",  // the last year allowed, and a day of the next month
        "32-07-2004",
        "00-07-2004",
        "05-13-2004",
        "05-00-2004",
        "05-07-0000",
        "05-07-2201",
        "xx-07-2004",
        "05-07-20a4",
        "05_07_2004",
        "5-7",
        "",
        "names.cam",
    });
    EXPECT_FALSE(calendar.IsRecorded(1, 7, 2004));  // the list was cleared first
    EXPECT_TRUE(calendar.IsRecorded(12, 7, 2004));
    EXPECT_TRUE(calendar.IsRecorded(31, 7, 2004));
    EXPECT_TRUE(calendar.IsRecorded(1, 8, 2200));
    for (int day = 0; day <= 32; ++day) {
        if (day != 12 && day != 31) {
            EXPECT_FALSE(calendar.IsRecorded(day, 7, 2004)) << day;
        }
    }
    EXPECT_FALSE(calendar.IsRecorded(5, 7, 2201));
    EXPECT_FALSE(calendar.IsRecorded(5, 13, 2004));
}

TEST_F(CalendarTest, ARecordedDayIsTheOnlyClickableCellAndAClickSelectsIt) {
    calendar.FillFromFolderNames({"12-07-2004"});
    ShowMonthOf(QDate(2004, 7, 20));
    calendar.show();
    EXPECT_EQ(EnabledCells(), std::vector<int>{15});
    Click(16);  // disabled: nothing happens
    EXPECT_TRUE(calendar.isVisible());
    EXPECT_EQ(calendar.SelectedDate(), "");
    Click(15);
    EXPECT_FALSE(calendar.isVisible());
    EXPECT_EQ(calendar.result(), QDialog::Accepted);
    EXPECT_EQ(calendar.SelectedDate(), "12-07-2004");
    EXPECT_EQ(calendar.LongDate(), "12 d7 2004 y.");
    EXPECT_EQ(calendar.TodayText(), "20 d7 2004 ");
    const CCalendar::Selection s = calendar.GetSelection();
    EXPECT_EQ(s.cell, 15);
    EXPECT_EQ(s.month, 7);
    EXPECT_EQ(s.year, 2004);
    EXPECT_EQ(s.firstCell, 4);
    EXPECT_EQ(Cell(15)->frameShadow(), QFrame::Sunken);
}

TEST_F(CalendarTest, AClickOnADayOfTheMonthBeforeOrAfterMovesThereAndSelectsIt) {
    struct Case {
        QDate shown;
        std::string folder;
        int cell;
        int month, year, firstCell, selectedCell;
    };
    const Case cases[] = {
        {QDate(2004, 7, 1), "03-08-2004", 37, 8, 2004, 7, 9},   // trailing: 1 August is a Sunday
        {QDate(2004, 7, 1), "29-06-2004", 2, 6, 2004, 2, 30},   // leading: 1 June is a Tuesday
        {QDate(2004, 12, 1), "02-01-2005", 35, 1, 2005, 6, 7},  // across the new year
        {QDate(2005, 1, 1), "31-12-2004", 5, 12, 2004, 3, 33},  // back across it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        calendar.FillFromFolderNames({c.folder});
        ShowMonthOf(c.shown);
        calendar.show();
        ASSERT_TRUE(Cell(c.cell)->isEnabled());
        Click(c.cell);
        EXPECT_EQ(calendar.result(), QDialog::Accepted);
        EXPECT_EQ(calendar.ShownMonth(), c.month);
        EXPECT_EQ(calendar.ShownYear(), c.year);
        EXPECT_EQ(calendar.FirstCell(), c.firstCell);
        EXPECT_EQ(calendar.GetSelection().cell, c.selectedCell);
        EXPECT_EQ(calendar.SelectedDate(), c.folder);
        EXPECT_EQ(Cell(c.selectedCell)->frameShadow(), QFrame::Sunken);
        EXPECT_TRUE(Cell(c.selectedCell)->isEnabled());
    }
}

TEST_F(CalendarTest, ShowRunsModallyUntilADayIsClickedOrTheDialogIsClosed) {
    calendar.FillFromFolderNames({"12-07-2004"});
    calendar.SetSelection({15, 7, 2004, 4});
    QTimer::singleShot(0, &calendar, [this] { Click(15); });
    EXPECT_EQ(calendar.Show(), QDialog::Accepted);
    QTimer::singleShot(0, &calendar, [this] { calendar.reject(); });
    EXPECT_EQ(calendar.Show(), QDialog::Rejected);
    EXPECT_EQ(calendar.windowTitle(), QStringLiteral("Pick a day"));
    EXPECT_EQ(calendar.findChild<QLabel*>("id1065")->text(), QStringLiteral("w1"));
    EXPECT_EQ(calendar.findChild<QLabel*>("id1014")->text(), QStringLiteral("Today: 20 d7 2004 yr"));
    EXPECT_EQ(calendar.SelectedDate(), "12-07-2004");  // closing keeps the selection
}

TEST_F(CalendarTest, ASavedSelectionReopensItsMonthAndADamagedOneIsDropped) {
    CCalendar reopened(texts);
    reopened.SetTodaySource([] { return QDate(2026, 1, 5); });
    reopened.SetSelection({18, 2, 2008, 5});
    reopened.ApplyTexts();
    EXPECT_EQ(reopened.ShownMonth(), 2);
    EXPECT_EQ(reopened.ShownYear(), 2008);
    EXPECT_EQ(reopened.SelectedDate(), "14-02-2008");
    EXPECT_EQ(reopened.LongDate(), "14 d2 2008 y.");
    EXPECT_EQ(reopened.findChild<QLabel*>("id1040")->frameShadow(), QFrame::Sunken);

    const CCalendar::Selection damaged[] = {
        {18, 13, 2008, 5},  // no such month
        {50, 2, 2008, 5},   // no such cell
        {34, 2, 2008, 5},   // 30 February
        {4, 2, 2008, 5},    // a cell before the 1st
        {18, 2, 2008, 3},   // not the weekday of 1 February 2008
        {18, 2, 0, 5},     {},
    };
    for (const CCalendar::Selection& s : damaged) {
        reopened.SetSelection({18, 2, 2008, 5});
        reopened.SetSelection(s);
        EXPECT_EQ(reopened.SelectedDate(), "") << s.cell << " " << s.month << " " << s.year;
        EXPECT_EQ(reopened.GetSelection().cell, -1);
        reopened.ApplyTexts();  // builds a grid without a crash
    }
}

TEST_F(CalendarTest, CellsArePaintedInTheirColours) {
    calendar.FillFromFolderNames({"05-07-2004", "12-07-2004", "20-07-2004", "30-06-2004", "01-08-2004"});
    calendar.SetSelection({15, 7, 2004, 4});  // 12 July
    ShowMonthOf(QDate(2004, 7, 20));
    calendar.show();
    const QImage image = calendar.grab().toImage();
    // A point of the cell's background, clear of its text and its edge.
    const auto background = [&](int k) {
        const QRect r = Cell(k)->geometry();
        return image.pixelColor(r.left() + 3, r.center().y());
    };
    // Whether any pixel of the cell has exactly the colour (the strokes of its digits).
    const auto hasText = [&](int k, const QColor& colour) {
        const QRect r = Cell(k)->geometry();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (image.pixelColor(x, y) == colour) return true;
            }
        }
        return false;
    };
    const QColor plain = calendar.palette().color(QPalette::Window);
    EXPECT_EQ(background(15), CCalendar::kSelectedBack);  // 12 July, selected
    EXPECT_EQ(background(23), CCalendar::kTodayBack);     // 20 July, today
    EXPECT_EQ(background(8), plain);                      // 5 July
    EXPECT_TRUE(hasText(8, CCalendar::kShownMonthText));
    EXPECT_TRUE(hasText(23, CCalendar::kTodayText));
    EXPECT_TRUE(hasText(3, CCalendar::kOtherMonthText));   // 30 June
    EXPECT_TRUE(hasText(35, CCalendar::kOtherMonthText));  // 1 August
    EXPECT_FALSE(hasText(9, CCalendar::kShownMonthText));  // 6 July is not recorded: greyed
}

}  // namespace
}  // namespace tovira::ui
