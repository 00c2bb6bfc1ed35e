/*
 * Draws a month into 42 day cells and turns a click on one of them into a selection and its date
 * texts. BuildGrid does the drawing: it reads today's date, finds the cell of the 1st and enables
 * the days found in recorded_. Changing recorded_ or calling SetSelection alters state only, and
 * the cells follow at the next BuildGrid, which Show reaches through ApplyTexts before it opens
 * the dialog. The result texts are not kept in step with the selection; the getters rebuild them
 * through RefreshTexts on each call.
 */
#include "Calendar.h"

#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <chrono>
#include <cstdio>

#include "TextTable.h"

namespace tovira::ui {

const QColor CCalendar::kOtherMonthText(100, 100, 100);
const QColor CCalendar::kShownMonthText(50, 50, 200);
const QColor CCalendar::kSelectedBack(220, 240, 220);
const QColor CCalendar::kTodayText(200, 50, 50);
const QColor CCalendar::kTodayBack(240, 220, 220);
const QColor CCalendar::kTitleText(50, 50, 200);
const QColor CCalendar::kHeadingText(50, 50, 50);

namespace {

// Template 145 is 138 x 119 dialog units; the cells sit in a 7-column grid below the headings.
constexpr int kWidth = 207, kHeight = 194;
constexpr int kMargin = 6, kCellWidth = 28, kCellHeight = 18, kRowStep = 19;
// The sixth row starts at 53 + 5 * 19 = 148 and ends at 166, just above the today line at 170, so
// a larger row step has to move that line too.
constexpr int kHeadingTop = 34, kCellsTop = 53, kTodayTop = 170;

// A day cell: a centred static that reports clicks while it is enabled.
class DayCell : public QLabel {
  public:
    // A label paints its own Window colour only with autoFillBackground; without it the today and
    // selected backgrounds would not show.
    DayCell(std::function<void()> clicked, QWidget* parent) : QLabel(parent), clicked_(std::move(clicked)) {
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The position test drops a press that was dragged off the cell before the button came up.
        if (event->button() == Qt::LeftButton && isEnabled() &&
            rect().contains(event->position().toPoint())) {
            clicked_();
        }
        QLabel::mouseReleaseEvent(event);
    }

  private:
    std::function<void()> clicked_;
};

// Text colour for an enabled widget; a disabled one keeps the style's greyed text.
void SetColours(QLabel* label, const QColor& text, const QColor& back) {
    QPalette palette = label->parentWidget()->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, text);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, text);
    palette.setColor(QPalette::Window, back);
    label->setPalette(palette);
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Accepts 1 to 6 ASCII digits. The length limit keeps std::stoi from throwing on overflow, and
// signs or blanks are refused.
bool Digits(const std::string& text) {
    if (text.empty() || text.size() > 6) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

CCalendar::CCalendar(const TextTable& texts, QWidget* parent)
    : QDialog(parent), texts_(texts), today_([] { return QDateTime::currentDateTimeUtc().date(); }) {
    setObjectName(QStringLiteral("id145"));
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Выбор даты"));

    previous_ = new QPushButton(this);
    previous_->setObjectName(QStringLiteral("id1000"));
    previous_->setIcon(QIcon(QStringLiteral(":/ui/bitmaps/month_146.xpm")));
    previous_->setGeometry(kMargin, kMargin, 24, 22);
    previous_->setAutoDefault(false);
    next_ = new QPushButton(this);
    next_->setObjectName(QStringLiteral("id1001"));
    next_->setIcon(QIcon(QStringLiteral(":/ui/bitmaps/month_147.xpm")));
    next_->setGeometry(kWidth - kMargin - 24, kMargin, 24, 22);
    next_->setAutoDefault(false);
    connect(previous_, &QPushButton::clicked, this, &CCalendar::PreviousMonth);
    connect(next_, &QPushButton::clicked, this, &CCalendar::NextMonth);

    title_ = new QLabel(QStringLiteral("Июль 2004 года"), this);
    title_->setObjectName(QStringLiteral("id1013"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setGeometry(kMargin + 28, kMargin + 2, kWidth - 2 * (kMargin + 28), 18);
    SetColours(title_, kTitleText, palette().color(QPalette::Window));

    todayLine_ = new QLabel(QStringLiteral("Today:"), this);
    todayLine_->setObjectName(QStringLiteral("id1014"));
    todayLine_->setAlignment(Qt::AlignCenter);
    todayLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    todayLine_->setGeometry(kMargin, kTodayTop, 7 * kCellWidth, kCellHeight);
    SetColours(todayLine_, kTodayText, palette().color(QPalette::Window));

    static const char* const kHeadings[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
    for (int c = 0; c < 7; ++c) {
        auto* heading = new QLabel(QString::fromUtf8(kHeadings[c]), this);
        heading->setObjectName(QStringLiteral("id%1").arg(kFirstHeadingId + c));
        heading->setAlignment(Qt::AlignCenter);
        heading->setGeometry(kMargin + c * kCellWidth, kHeadingTop, kCellWidth, kCellHeight);
        SetColours(heading, kHeadingText, palette().color(QPalette::Window));
        headings_[static_cast<std::size_t>(c)] = heading;
    }
    for (int k = 1; k <= kCells; ++k) {
        auto* cell = new DayCell([this, k] { CellClicked(k); }, this);
        cell->setObjectName(QStringLiteral("id%1").arg(kFirstCellId + k - 1));
        cell->setText(QStringLiteral("30"));
        // The cells stay disabled, with a filler text, until BuildGrid gives them days.
        cell->setEnabled(false);
        // Cell numbers start at 1: cell 9 lands in row 1, column 1, the second Tuesday position.
        const int row = (k - 1) / 7, column = (k - 1) % 7;
        cell->setGeometry(kMargin + column * kCellWidth, kCellsTop + row * kRowStep, kCellWidth, kCellHeight);
        cells_[static_cast<std::size_t>(k - 1)] = cell;
    }
}

// --- Recorded days --------------------------------------------------------------------------

void CCalendar::ClearRecordedDays() {
    recorded_.clear();
}

// Stored year first, the order IsRecorded looks up; adding the same day twice leaves one entry.
void CCalendar::AddRecordedDay(int day, int month, int year) {
    recorded_.emplace(year, month, day);
}

void CCalendar::FillFromFolderNames(const std::vector<std::string>& names) {
    ClearRecordedDays();
    for (const std::string& name : names) {
        // A longer name may carry any prefix: "x_05-07-2004" is cut to "05-07-2004". A shorter one
        // is taken whole, so "5-7-2004" is read as well.
        const std::string tail = name.size() > 10 ? name.substr(name.size() - 10) : name;
        const std::size_t first = tail.find('-');
        if (first == std::string::npos) continue;
        const std::size_t second = tail.find('-', first + 1);
        if (second == std::string::npos) continue;
        const std::string d = tail.substr(0, first), m = tail.substr(first + 1, second - first - 1),
                          y = tail.substr(second + 1);
        // A third dash would end up in the year part and is refused here along with letters and
        // empty parts.
        if (!Digits(d) || !Digits(m) || !Digits(y)) continue;
        const int day = std::stoi(d), month = std::stoi(m), year = std::stoi(y);
        // A plain range check: 31-02-2004 gets into the set but enables no cell, because BuildGrid
        // asks only about days that the months really have.
        if (day >= 1 && day <= 31 && month >= 1 && month <= 12 && year > 0 && year <= 2200) {
            AddRecordedDay(day, month, year);
        }
    }
}

bool CCalendar::IsRecorded(int day, int month, int year) const {
    return recorded_.count({year, month, day}) != 0;
}

// --- Month arithmetic -----------------------------------------------------------------------

int CCalendar::MonthLength(int month, int year) {
    static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kLengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The month must be 1 to 12, which callers ensure beforehand. The ISO encoding already counts
// Monday as 1 and Sunday as 7, so the result serves directly as a cell number: 1 July 2004, a
// Thursday, gives 4.
int CCalendar::FirstWeekday(int month, int year) {
    using namespace std::chrono;
    const sys_days first{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} / 1};
    return static_cast<int>(weekday{first}.iso_encoding());
}

// --- Texts ----------------------------------------------------------------------------------

// The months and weekdays are runs of entries, walked by number.
static_assert(TextIdAfter(TextId::DateJanuary, 11) == TextId::DateDecember);
static_assert(TextIdAfter(TextId::MonthJanuary, 11) == TextId::MonthDecember);
static_assert(TextIdAfter(TextId::WeekdayMonday, 6) == TextId::WeekdaySunday);

// The month form used inside a date, while TitleMonthName reads a separate run for the title. Both
// need a month from 1 to 12, as the number is only an offset into the run.
const std::string& CCalendar::DateMonthName(int month) const {
    return texts_.Entry(TextIdAfter(TextId::DateJanuary, month - 1));
}

const std::string& CCalendar::TitleMonthName(int month) const {
    return texts_.Entry(TextIdAfter(TextId::MonthJanuary, month - 1));
}

void CCalendar::ApplyTexts() {
    setWindowTitle(Utf8(texts_.Entry(TextId::CalendarCaption)));
    for (int c = 0; c < 7; ++c)
        headings_[static_cast<std::size_t>(c)]->setText(
            Utf8(texts_.Entry(TextIdAfter(TextId::WeekdayMonday, c))));
    // The title and today line are put together in BuildGrid, so a change of language has to
    // rebuild the grid as well.
    BuildGrid();
}

// Asks the source anew for each grid and each result text, so a calendar kept open past midnight
// picks up the new date at its next rebuild.
void CCalendar::ReadToday() {
    const QDate today = today_();
    todayDay_ = today.day();
    todayMonth_ = today.month();
    todayYear_ = today.year();
}

// Takes effect at the next ReadToday. The source must not be empty and must return a valid date,
// since its month selects a name entry.
void CCalendar::SetTodaySource(TodaySource source) {
    today_ = std::move(source);
}

// --- The grid -------------------------------------------------------------------------------

void CCalendar::BuildGrid() {
    ReadToday();
    // -1 marks a calendar not shown before, which opens on today's month; later rebuilds keep the
    // month the user left.
    if (shownMonth_ == -1) shownMonth_ = todayMonth_;
    if (shownYear_ == -1) shownYear_ = todayYear_;
    firstCell_ = FirstWeekday(shownMonth_, shownYear_);

    char text[512];
    // snprintf cuts an overlong translation at the buffer size instead of writing past it.
    std::snprintf(text, sizeof text, "%s %d %s %d %s", texts_.Entry(TextId::CalendarToday).c_str(), todayDay_,
                  DateMonthName(todayMonth_).c_str(), todayYear_,
                  texts_.Entry(TextId::CalendarYearSuffix).c_str());
    todayLine_->setText(Utf8(text));
    std::snprintf(text, sizeof text, "%s %d %s", TitleMonthName(shownMonth_).c_str(), shownYear_,
                  texts_.Entry(TextId::CalendarYearSuffix).c_str());
    title_->setText(Utf8(text));

    const QColor plain = palette().color(QPalette::Window);
    const int length = MonthLength(shownMonth_, shownYear_);
    const bool selectionShown = selection_.month == shownMonth_ && selection_.year == shownYear_;
    const bool todayShown = todayMonth_ == shownMonth_ && todayYear_ == shownYear_;
    for (int i = 0; i < length; ++i) {
        // July 2004 has firstCell_ 4 and 31 days, so its days fill cells 4 to 34.
        const int k = firstCell_ + i;
        QLabel* cell = Cell(k);
        cell->setText(QString::number(i + 1));
        const bool selected = selectionShown && selection_.cell == k;
        cell->setFrameStyle(selected ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
        cell->setEnabled(IsRecorded(i + 1, shownMonth_, shownYear_));
        // Today's colours win over the selected background; if today is also the selected day, the
        // sunken frame still marks it.
        if (todayShown && todayDay_ == i + 1) {
            SetColours(cell, kTodayText, kTodayBack);
        } else {
            SetColours(cell, kShownMonthText, selected ? kSelectedBack : plain);
        }
    }

    const int nextMonth = shownMonth_ == 12 ? 1 : shownMonth_ + 1;
    const int nextYear = shownMonth_ == 12 ? shownYear_ + 1 : shownYear_;
    // The head of the next month: for July 2004, cells 35 to 42 show 1 to 8 August. The latest
    // possible month end is cell 37, a 31-day month starting on Sunday, so at least five cells are
    // left.
    for (int k = firstCell_ + length, day = 1; k <= kCells; ++k, ++day) {
        QLabel* cell = Cell(k);
        cell->setText(QString::number(day));
        cell->setFrameStyle(QFrame::NoFrame);
        cell->setEnabled(IsRecorded(day, nextMonth, nextYear));
        SetColours(cell, kOtherMonthText, plain);
    }

    const int previousMonth = shownMonth_ == 1 ? 12 : shownMonth_ - 1;
    const int previousYear = shownMonth_ == 1 ? shownYear_ - 1 : shownYear_;
    // Runs backwards from the last day of the previous month: for July 2004, cells 3, 2 and 1 get
    // 30, 29 and 28 June. A month starting on Monday skips the loop.
    for (int k = firstCell_ - 1, day = MonthLength(previousMonth, previousYear); k >= 1; --k, --day) {
        QLabel* cell = Cell(k);
        cell->setText(QString::number(day));
        cell->setFrameStyle(QFrame::NoFrame);
        cell->setEnabled(IsRecorded(day, previousMonth, previousYear));
        SetColours(cell, kOtherMonthText, plain);
    }
    update();
}

// Moves only the month on display; the selection stays where it is and is marked again once its
// month comes back.
void CCalendar::PreviousMonth() {
    if (--shownMonth_ < 1) {
        shownMonth_ = 12;
        --shownYear_;
    }
    BuildGrid();
}

void CCalendar::NextMonth() {
    if (++shownMonth_ > 12) {
        shownMonth_ = 1;
        ++shownYear_;
    }
    BuildGrid();
}

void CCalendar::CellClicked(int k) {
    if (k < 1 || k > kCells || !Cell(k)->isEnabled()) return;
    // The day is read before any month step, because the step rebuilds the grid and gives this
    // cell another text.
    const int day = Cell(k)->text().toInt();
    if (k < firstCell_) {
        PreviousMonth();
        // PreviousMonth has already renewed firstCell_, so the cell is found in the new month.
        // Clicking 29 June in cell 2 of July 2004 leads to June with firstCell_ 2, and k becomes
        // 29 + 2 - 1 = 30.
        k = day + firstCell_ - 1;
    } else if (k >= firstCell_ + MonthLength(shownMonth_, shownYear_)) {
        NextMonth();
        k = day + firstCell_ - 1;
    }
    // Storing firstCell with the cell lets the day be worked out later, whatever month is on
    // display by then.
    selection_ = {k, shownMonth_, shownYear_, firstCell_};
    BuildGrid();  // moves the sunken edge and the selected colour to the new cell
    RefreshTexts();
    accept();
}

int CCalendar::Show() {
    ApplyTexts();
    return exec();
}

// --- Results --------------------------------------------------------------------------------

void CCalendar::RefreshTexts() {
    ReadToday();
    char text[512];
    std::snprintf(text, sizeof text, "%d %s %d ", todayDay_, DateMonthName(todayMonth_).c_str(), todayYear_);
    todayText_ = text;
    if (selection_.cell < 1) {
        shortDate_.clear();
        longDate_.clear();
        return;
    }
    // Uses the selection's own firstCell, not firstCell_: cell 30 with firstCell 2 is day 29.
    const int day = selection_.cell - selection_.firstCell + 1;
    // The same day-month-year form that FillFromFolderNames reads, with day and month padded to
    // two digits.
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", day, selection_.month, selection_.year);
    shortDate_ = text;
    std::snprintf(text, sizeof text, "%d %s %d %s", day, DateMonthName(selection_.month).c_str(),
                  selection_.year, texts_.Entry(TextId::DateYearSuffix).c_str());
    longDate_ = text;
}

std::string CCalendar::SelectedDate() {
    RefreshTexts();
    return shortDate_;
}

std::string CCalendar::LongDate() {
    RefreshTexts();
    return longDate_;
}

std::string CCalendar::TodayText() {
    RefreshTexts();
    return todayText_;
}

CCalendar::Selection CCalendar::GetSelection() const {
    return selection_;
}

void CCalendar::SetSelection(const Selection& selection) {
    const Selection& s = selection;
    // The order matters: the month range is checked before FirstWeekday is called with it. For
    // June 2004 firstCell must be 2 and the cell 2 to 31; 32 fails because 32 - 2 is not below 30.
    const bool valid = s.month >= 1 && s.month <= 12 && s.year > 0 && s.year <= 2200 &&
                       s.firstCell == FirstWeekday(s.month, s.year) && s.cell >= s.firstCell &&
                       s.cell - s.firstCell < MonthLength(s.month, s.year);
    // A refused selection clears the old one too, but leaves the month on display alone.
    if (!valid) {
        selection_ = Selection{};
        return;
    }
    selection_ = s;
    shownMonth_ = s.month;
    shownYear_ = s.year;
}

}  // namespace tovira::ui
