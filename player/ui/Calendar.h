#pragma once
// CCalendar, the modal date picker: one month as 6 x 7 day cells, Monday first, with the tail
// of the previous month and the head of the next one around it. Only days the archive holds a
// day folder for can be clicked; a click selects the day and closes the dialog. The frame keeps
// one calendar for the whole run, so the month shown and the selection survive between showings.

#include <QDate>
#include <QDialog>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class QLabel;
class QPushButton;

namespace tovira::ui {

class TextTable;

class CCalendar : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kCells = 42;
    static constexpr int kFirstCellId = 1023;  // cell k has id 1022 + k
    static constexpr int kFirstHeadingId = 1065;

    // Colours of the painted cells and labels.
    static const QColor kOtherMonthText, kShownMonthText, kSelectedBack, kTodayText, kTodayBack, kTitleText,
        kHeadingText;

    struct Selection {
        int cell = -1, month = -1, year = -1, firstCell = -1;
    };
    // Where "today" comes from; the system date (UTC) unless a test sets another.
    using TodaySource = std::function<QDate()>;

    explicit CCalendar(const TextTable& texts, QWidget* parent = nullptr);

    // Caption, weekday headings, title and today line from the text table.
    void ApplyTexts();

    void ClearRecordedDays();
    void AddRecordedDay(int day, int month, int year);
    // Day folder names: the last 10 characters of each, day-month-year; the list is cleared first
    // and names that are no valid date are not offered.
    void FillFromFolderNames(const std::vector<std::string>& names);
    bool IsRecorded(int day, int month, int year) const;

    // Modal; QDialog::Accepted when a day was clicked.
    int Show();

    // The selection as a day folder name, "DD-MM-YYYY"; refreshes the long texts. Empty while
    // nothing is selected.
    std::string SelectedDate();
    // The long date of the selection ("12 July 2004 ..."), empty while nothing is selected.
    std::string LongDate();
    // Today's long text, with a trailing blank.
    std::string TodayText();

    Selection GetSelection() const;
    // A selection from the settings file; the month shown becomes the selected one. Values that
    // are no day of a month (a damaged file) leave the calendar without a selection.
    void SetSelection(const Selection& selection);

    void SetTodaySource(TodaySource source);

    // The month on display, and the cell of its 1st (1 = Monday .. 7 = Sunday).
    int ShownMonth() const { return shownMonth_; }
    int ShownYear() const { return shownYear_; }
    int FirstCell() const { return firstCell_; }

    void PreviousMonth();  // button 1000
    void NextMonth();      // button 1001
    // Cell k (1 to 42) clicked: selects its day and closes the dialog with OK.
    void CellClicked(int k);

    static int MonthLength(int month, int year);
    // The weekday of the 1st of the month, Monday = 1 to Sunday = 7.
    static int FirstWeekday(int month, int year);

  private:
    void BuildGrid();
    void ReadToday();
    void RefreshTexts();
    QLabel* Cell(int k) const { return cells_[static_cast<std::size_t>(k - 1)]; }
    const std::string& DateMonthName(int month) const;
    const std::string& TitleMonthName(int month) const;

    const TextTable& texts_;
    TodaySource today_;

    QLabel* title_;
    QLabel* todayLine_;
    QPushButton* previous_;
    QPushButton* next_;
    std::array<QLabel*, kCells> cells_{};
    std::array<QLabel*, 7> headings_{};

    Selection selection_;
    int shownMonth_ = -1, shownYear_ = -1;
    int firstCell_ = -1;
    int todayDay_ = -1, todayMonth_ = -1, todayYear_ = -1;
    std::set<std::tuple<int, int, int>> recorded_;  // (year, month, day)

    std::string longDate_, todayText_, shortDate_;
};

}  // namespace tovira::ui
