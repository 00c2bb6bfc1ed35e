/*
 * Draws two picture buttons and a short code text in a strip at the top right of the parent
 * window, and turns left presses on them into signals. Place() derives the strip's size from the
 * pictures. LanguageRect() and CloseRect() give the geometry that painting, hover and presses
 * share, so a button reacts exactly where it is drawn.
 */
#include "CaptionButtons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace tovira::ui {

CaptionButtons::CaptionButtons(QWidget* window)
    : QWidget(window),
      close_(QStringLiteral(":/ui/bitmaps/close_163.xpm")),
      closeHover_(QStringLiteral(":/ui/bitmaps/close_164.xpm")),
      language_(QStringLiteral(":/ui/bitmaps/language_226.xpm")),
      languageHover_(QStringLiteral(":/ui/bitmaps/language_225.xpm")),
      codeFont_(QStringLiteral("Tahoma")) {
    setObjectName(QStringLiteral("captionButtons"));
    codeFont_.setPixelSize(13);
    codeFont_.setBold(true);
    // Without tracking, move events come only while a mouse button is held, and the hover pictures
    // would not follow the pointer.
    setMouseTracking(true);
    Place();
}

void CaptionButtons::SetLanguageCode(const QString& code) {
    code_ = code;
    update();
}

int CaptionButtons::Top() const {
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // Centred in the caption, then 3 pixels lower, but never above the window: caption 30 and
    // picture 20 give 8, while caption 10 and picture 20 give -2, which becomes 0.
    return std::max(0, (caption - close_.height()) / 2 + 3);
}

QRect CaptionButtons::CloseRect() const {
    return QRect(language_.width() + kButtonGap, Top(), close_.width(), close_.height());
}

QRect CaptionButtons::LanguageRect() const {
    return QRect(0, Top(), language_.width(), language_.height());
}

void CaptionButtons::Place() {
    const int width = language_.width() + kButtonGap + close_.width() + kRightGap;
    const int height = Top() + std::max(close_.height(), language_.height()) + 1;
    const int windowWidth = parentWidget() ? parentWidget()->width() : width;
    setGeometry(windowWidth - width, 0, width, height);
    raise();
}

void CaptionButtons::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(LanguageRect().topLeft(), overLanguage_ ? languageHover_ : language_);
    painter.drawPixmap(CloseRect().topLeft(), overClose_ ? closeHover_ : close_);
    painter.setFont(codeFont_);
    painter.setPen(Qt::white);
    const QRect text = LanguageRect().adjusted(3, -1, 0, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, code_);
}

void CaptionButtons::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const bool overClose = CloseRect().contains(p), overLanguage = LanguageRect().contains(p);
    // Moves inside one button change neither flag and cause no repaint.
    if (overClose != overClose_ || overLanguage != overLanguage_) {
        overClose_ = overClose;
        overLanguage_ = overLanguage;
        update();
    }
}

void CaptionButtons::leaveEvent(QEvent*) {
    if (overClose_ || overLanguage_) {
        overClose_ = overLanguage_ = false;
        update();
    }
}

void CaptionButtons::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    if (CloseRect().contains(p)) {
        emit CloseClicked();
    } else if (LanguageRect().contains(p)) {
        emit LanguageClicked(event->globalPosition().toPoint());
    }
}

void CaptionButtons::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt's default handler passes a double click on to mousePressEvent, which would emit the
    // signal a second time. Accepting it here also keeps it from the parent window.
    event->accept();
}

}  // namespace tovira::ui
