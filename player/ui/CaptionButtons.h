#pragma once
// The two buttons of the window's top band, at its right end: close, and left of it the language
// button with the two-letter code of the language in use. Each shows its hover picture while the
// mouse is over it. A double click does nothing (the window neither maximizes nor restores).

#include <QFont>
#include <QPixmap>
#include <QWidget>

namespace tovira::ui {

class CaptionButtons : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRightGap = 4;  // from the close button to the window's right edge
    static constexpr int kButtonGap = 5;

    explicit CaptionButtons(QWidget* window);

    void SetLanguageCode(const QString& code);
    // Places itself at the top right of its window; call when the window's width changes.
    void Place();

    QRect CloseRect() const;  // in this widget's coordinates
    QRect LanguageRect() const;

  signals:
    void CloseClicked();
    void LanguageClicked(QPoint globalPosition);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    int Top() const;
    QPixmap close_, closeHover_, language_, languageHover_;
    QFont codeFont_;
    QString code_ = QStringLiteral("en");
    bool overClose_ = false, overLanguage_ = false;
};

}  // namespace tovira::ui
