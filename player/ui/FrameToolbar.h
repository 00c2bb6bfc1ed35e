#pragma once
// The main frame's toolbar: the command buttons in their order, with the speed slider and its
// measured speed, the date field and the time field between them. Each button and control has its id as
// objectName
// ("id32773"); a button press is reported as Command(id).

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolBar>
#include <map>

#include "TextTable.h"

namespace tovira::ui {

// A label whose text shrinks to its width: a long date in the date field's large font would
// otherwise lose both its ends.
class FittingLabel : public QLabel {
    Q_OBJECT

  public:
    using QLabel::QLabel;
    // The font the text is drawn in: the label's own, made smaller until the text fits.
    QFont FittedFont() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static constexpr int kSmallestPixels = 8;
};

class FrameToolbar : public QToolBar {
    Q_OBJECT

  public:
    static constexpr int kHeight = 28;
    static constexpr int kSliderWidth = 153;
    static constexpr int kDateWidth = 150;
    static constexpr int kTimeWidth = 100;
    static constexpr int kSpeedWidth = 48;

    explicit FrameToolbar(QWidget* parent = nullptr);

    // The button of a command id; null for an id without a button.
    QAction* Button(int command) const;
    QSlider& Slider() { return *slider_; }
    // The measured speed beside the slider (SpeedMeter's text).
    QLabel& SpeedField() { return *speed_; }
    QLabel& DateField() { return *date_; }
    // The position; typed into while not playing (the main frame goes to the typed time).
    QLineEdit& TimeField() { return *time_; }
    // The buttons' tool tips in the language in use.
    void ApplyTexts(const TextTable& texts);

  signals:
    void Command(int id);

  private:
    // A tool tip's text-table entry and its Russian text.
    struct Tip {
        TextId entry;
        const char* fallback;
    };
    static const Tip kSliderTip;
    void AddButton(int command, const char* bitmap, Tip tip, bool checkable);
    // `control` in a slot `width` pixels wide, `margin` pixels inside it at top and bottom.
    void AddControl(QWidget* control, int width, int margin);

    std::map<int, QAction*> buttons_;
    std::map<int, Tip> tips_;
    QSlider* slider_;
    QLabel* speed_;
    QLabel* date_;
    QLineEdit* time_;
};

}  // namespace tovira::ui
