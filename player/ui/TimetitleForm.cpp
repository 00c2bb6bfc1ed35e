#include "TimetitleForm.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "TextTable.h"
#include "engine/Storage.h"

namespace tovira::ui {

namespace {

// Dialog units of the template's font, 1.5 x 1.625 pixels.
QRect DialogRect(int x, int y, int w, int h) {
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

}  // namespace

CTimetitleForm::CTimetitleForm(CStorage& storage, QWidget* parent) : QWidget(parent), storage_(storage) {
    setObjectName(QStringLiteral("id102"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);
    setAutoFillBackground(true);

    title_ = new QLabel(QStringLiteral("Список камер по часам"), this);
    title_->setObjectName(QStringLiteral("id1025"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setGeometry(DialogRect(2, 0, 104, 11));
    for (int h = 0; h < kHours; ++h) {
        auto* label = new QLabel(QString::asprintf("%02d", h + 1) + initialSuffix_, this);
        label->setObjectName(QStringLiteral("id%1").arg(kFirstHourId + h));
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(DialogRect(107 + 20 * h, 1, 20, 10));
        // The mouse over a label belongs to the bar: it is the strip that sizes the timeline.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        hours_[static_cast<std::size_t>(h)] = label;
    }
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    Layout();
}

void CTimetitleForm::ApplyTexts(const ui::TextTable& texts) {
    title_->setText(QString::fromStdString(texts.Text(TextId::HourHeaderTitle, "Список камер по часам")));
    const QString suffix = QString::fromStdString(texts.Text(TextId::HourSuffix, "ч"));
    // Only the columns that still show their first caption carry the suffix.
    for (int h = 0; h < kHours; ++h) {
        QLabel* label = hours_[static_cast<std::size_t>(h)];
        if (label->text() == QString::asprintf("%02d", h + 1) + initialSuffix_) {
            label->setText(QString::asprintf("%02d", h + 1) + suffix);
        }
    }
    initialSuffix_ = suffix;
}

int CTimetitleForm::ScrollBarWidth() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

int CTimetitleForm::PixelsPerHour(int width, int scrollBar) {
    // A header too narrow for the names and the scroll bar has no axis at all.
    return std::max(0, (width - kLeftMargin - scrollBar - 1) / kHours);
}

void CTimetitleForm::Layout() {
    storage_.SetPixelsPerHour(PixelsPerHour(width(), ScrollBarWidth()));
    PlaceColumns();
    emit ScaleChanged();
}

void CTimetitleForm::SetAxis(int zoom, int scroll) {
    if (zoom == zoom_ && scroll == scroll_) return;
    zoom_ = std::max(zoom, 1);
    scroll_ = std::max(scroll, 0);
    PlaceColumns();
}

void CTimetitleForm::PlaceColumns() {
    const int top = 1;
    const int height = std::max(0, this->height() - 2);
    const int w = storage_.PixelsPerHour();
    const int zw = w * zoom_;
    // Zoomed, each column is cut to the visible axis; where the marks carry times its caption
    // starts at its left, clear of them.
    const QRect visible(kLeftMargin + 1, top, kHours * w, height);
    const bool labelledMarks = MarksLabelled(zw);
    for (int h = 0; h < kHours; ++h) {
        QLabel* label = hours_[static_cast<std::size_t>(h)];
        if (zoom_ == 1) {
            label->setAlignment(Qt::AlignCenter);
            label->setIndent(-1);
            label->setGeometry(kLeftMargin + h * w + 1, top, w, height);
            label->show();
            continue;
        }
        const QRect column = QRect(kLeftMargin + h * zw - scroll_ + 1, top, zw, height) & visible;
        label->setAlignment(labelledMarks ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        label->setIndent(labelledMarks ? 2 : -1);
        label->setGeometry(column);
        label->setVisible(!column.isEmpty());
    }
    update();
}

bool CTimetitleForm::MarksLabelled(int pixelsPerHour) {
    const int step = MarkMinutes(pixelsPerHour);
    return step < 60 && (step == 2 ? 10 : step) * pixelsPerHour >= 40 * 60;
}

int CTimetitleForm::MarkMinutes(int pixelsPerHour) {
    if (pixelsPerHour * 2 >= kMarkSpacing * 60) return 2;
    if (pixelsPerHour * 10 >= kMarkSpacing * 60) return 10;
    return 60;
}

std::vector<CTimetitleForm::Mark> CTimetitleForm::Marks() const {
    std::vector<Mark> marks;
    const int w = storage_.PixelsPerHour();
    if (zoom_ == 1 || w <= 0) return marks;
    const int zw = w * zoom_;
    const int step = MarkMinutes(zw);
    // A mark's time is written beside it where the next labelled one is far enough away, but
    // not at an hour nor near the axis' left end, where the hour column's caption sits, nor past
    // its right end.
    const int labelEvery = step == 2 ? 10 : step;
    const bool labels = MarksLabelled(zw);
    for (int minute = 0; minute <= kHours * 60; minute += step) {
        const int x = kLeftMargin + minute * zw / 60 - scroll_;
        if (x < kLeftMargin || x > kLeftMargin + kHours * w) continue;
        const bool labelled = labels && minute % labelEvery == 0 && minute % 60 != 0 &&
                              x >= kLeftMargin + 36 && x + 36 <= kLeftMargin + kHours * w;
        marks.push_back({x, minute, labelled});
    }
    return marks;
}

void CTimetitleForm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const std::vector<Mark> marks = Marks();
    if (marks.empty()) return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int bottom = height() - 1;
    for (const Mark& mark : marks) {
        const bool major = mark.minute % 60 == 0 ||
                           (MarkMinutes(storage_.PixelsPerHour() * zoom_) == 2 && mark.minute % 10 == 0);
        painter.drawLine(mark.x, bottom - (major ? 7 : 4), mark.x, bottom);
        if (mark.labelled) {
            painter.drawText(QRect(mark.x + 2, 0, 40, height()), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::asprintf("%02d:%02d", mark.minute / 60, mark.minute % 60));
        }
    }
}

void CTimetitleForm::SetHourCaption(int h, const QString& text) {
    if (h < 0 || h >= kHours) return;
    hours_[static_cast<std::size_t>(h)]->setText(
        text.isEmpty() ? QString::asprintf("%02d ", h + 1) + hourSuffix_ : text);
}

}  // namespace tovira::ui
