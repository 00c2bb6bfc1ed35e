#include "TimetitleForm.h"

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
    const int top = 1;
    const int height = std::max(0, this->height() - 2);
    const int w = PixelsPerHour(width(), ScrollBarWidth());
    storage_.SetPixelsPerHour(w);
    for (int h = 0; h < kHours; ++h) {
        QLabel* label = hours_[static_cast<std::size_t>(h)];
        label->setGeometry(kLeftMargin + h * w + 1, top, w, height);
        label->show();
    }
    update();
}

void CTimetitleForm::SetHourCaption(int h, const QString& text) {
    if (h < 0 || h >= kHours) return;
    hours_[static_cast<std::size_t>(h)]->setText(
        text.isEmpty() ? QString::asprintf("%02d ", h + 1) + hourSuffix_ : text);
}

}  // namespace tovira::ui
