/*
 * Asks for two times of day and closes with OK only when all six fields hold numbers in range. The
 * edits themselves are the only store of the values: SetFields writes them, and GetFields and the
 * seconds getters read them back. The arrow buttons and the Up and Down keys meet in Step, which
 * refuses a value out of range, while typed text is judged only in accept, through Valid. The two
 * times are not compared with each other here.
 */
#include "InputTime.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace tovira::ui {
namespace {

// Ids of the six edits and of their up-down controls, in field order.
constexpr int kEditIds[CInputTime::kFields] = {1054, 1055, 1056, 1057, 1058, 1059};
constexpr int kUpDownIds[CInputTime::kFields] = {1060, 1061, 1062, 1063, 1064, 1065};

QString Id(int id) {
    return QStringLiteral("id%1").arg(id);
}

// An up-down control: two small arrow buttons beside an edit.
QWidget* MakeUpDown(int id, QWidget* parent, std::function<void(int)> stepped) {
    auto* box = new QWidget(parent);
    box->setObjectName(Id(id));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Up comes first so that the vertical layout puts it on top. Auto-repeat makes a held button
    // click again and again, one step each time. The lambda keeps its own copy of `stepped`,
    // because the parameter is gone once this function returns.
    for (const int step : {1, -1}) {
        auto* button = new QToolButton(box);
        button->setObjectName(step > 0 ? QStringLiteral("up") : QStringLiteral("down"));
        button->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        button->setFixedSize(16, 11);
        button->setAutoRepeat(true);
        QObject::connect(button, &QToolButton::clicked, box, [stepped, step] { stepped(step); });
        layout->addWidget(button);
    }
    return box;
}

}  // namespace

CInputTime::CInputTime(Prompts& prompts, const TextTable& texts, QWidget* parent)
    : QDialog(parent), prompts_(prompts), texts_(texts) {
    setObjectName(QStringLiteral("id171"));
    setWindowTitle(QStringLiteral("Диапазон экспорта"));
    auto* grid = new QGridLayout(this);
    startLabel_ = new QLabel(QStringLiteral("Время начала:"), this);
    startLabel_->setObjectName(Id(1102));
    endLabel_ = new QLabel(QStringLiteral("Время окончания:"), this);
    endLabel_->setObjectName(Id(1103));
    grid->addWidget(startLabel_, 0, 0);
    grid->addWidget(endLabel_, 1, 0);
    // One validator serves all six edits. It lets through an empty field and numbers such as 75,
    // so the range still has to be checked in accept.
    const auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), this);
    for (int i = 0; i < kFields; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(Id(kEditIds[i]));
        edit->setValidator(digits);
        edit->setMaxLength(2);
        edit->setFixedWidth(32);
        // Lets eventFilter see the Up and Down keys before the edit does.
        edit->installEventFilter(this);
        fields_[static_cast<std::size_t>(i)] = edit;
        auto* cell = new QHBoxLayout;
        cell->setSpacing(0);
        cell->addWidget(edit);
        cell->addWidget(MakeUpDown(kUpDownIds[i], this, [this, i](int step) { Step(i, step); }));
        // Column 0 holds the labels, so fields start at column 1. Field 4, the end minutes, lands
        // in row 1, column 2.
        grid->addLayout(cell, i / 3, 1 + i % 3);
    }
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    QPushButton* ok = ok_;
    ok->setObjectName(Id(1));
    ok->setDefault(true);
    cancel_ = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(Id(2));
    connect(buttons, &QDialogButtonBox::accepted, this, &CInputTime::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CInputTime::reject);
    grid->addWidget(buttons, 2, 0, 1, 4);
    // The default range is the whole day. It can be set only after the loop, since SetFields
    // writes into the edits made there.
    SetFields({QStringLiteral("00"), QStringLiteral("00"), QStringLiteral("00"), QStringLiteral("23"),
               QStringLiteral("59"), QStringLiteral("59")});
}

// Runs at each Show, so a language loaded in between appears at the next opening. The table is
// held by reference and must outlive the dialog.
void CInputTime::ApplyTexts() {
    setWindowTitle(QString::fromStdString(texts_.Text(TextId::RangeCaption, "Диапазон экспорта")));
    startLabel_->setText(QString::fromStdString(texts_.Text(TextId::RangeStart, "Время начала:")));
    endLabel_->setText(QString::fromStdString(texts_.Text(TextId::RangeEnd, "Время окончания:")));
    ok_->setText(QString::fromStdString(texts_.Text(TextId::ButtonOk, "ОК")));
    cancel_->setText(QString::fromStdString(texts_.Text(TextId::ButtonCancel, "Отмена")));
}

void CInputTime::SetFields(const Fields& fields) {
    for (int i = 0; i < kFields; ++i) Field(i).setText(fields[static_cast<std::size_t>(i)]);
}

CInputTime::Fields CInputTime::GetFields() const {
    Fields fields;
    for (int i = 0; i < kFields; ++i)
        fields[static_cast<std::size_t>(i)] = fields_[static_cast<std::size_t>(i)]->text();
    return fields;
}

// An empty field fails, because toInt reports no number for it. With hours 24 the limit of field 0
// or 3 is 23, so the whole set is refused.
bool CInputTime::Valid(const Fields& fields) {
    for (int i = 0; i < kFields; ++i) {
        bool number = false;
        const int value = fields[static_cast<std::size_t>(i)].toInt(&number);
        if (!number || value < 0 || value > Limit(i)) return false;
    }
    return true;
}

// `first` is 0 for the start and 3 for the end. Fields 01, 02, 03 give 3600 + 120 + 3 = 3723;
// valid fields give 0 to 86399. Text that is no number counts as 0.
int CInputTime::Seconds(int first) const {
    const auto value = [&](int i) { return fields_[static_cast<std::size_t>(first + i)]->text().toInt(); };
    return value(0) * 3600 + value(1) * 60 + value(2);
}
int CInputTime::StartSeconds() const {
    return Seconds(0);
}
int CInputTime::EndSeconds() const {
    return Seconds(3);
}

int CInputTime::Show() {
    ApplyTexts();
    return exec();
}

// There is no wrap-around: 59 minutes stepped up would be 60, so the text stays. An empty field
// counts as 0 and steps up to "1"; 08 becomes "9", without a leading zero.
void CInputTime::Step(int field, int step) {
    const int value = Field(field).text().toInt() + step;
    if (value >= 0 && value <= Limit(field)) Field(field).setText(QString::number(value));
}

// On a wrong time it returns without calling the base class, so the dialog stays open with what
// was typed.
void CInputTime::accept() {
    if (!Valid(GetFields())) {
        prompts_.Message(texts_.Entry(TextId::RangeWrongTime), texts_.Entry(TextId::RangeCaption),
                         Prompts::Buttons::Ok, Prompts::Icon::Warning);
        return;
    }
    QDialog::accept();
}

// Returning true consumes the key, so the edit does not act on it as well. Other keys, and other
// watched objects, take the normal path.
bool CInputTime::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        for (int i = 0; i < kFields; ++i) {
            if (watched != fields_[static_cast<std::size_t>(i)] || (key != Qt::Key_Up && key != Qt::Key_Down))
                continue;
            Step(i, key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tovira::ui
