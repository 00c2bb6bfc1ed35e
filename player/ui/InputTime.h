#pragma once
// CInputTime: the small modal dialog in which the user types the start and end time of an export
// range, hours, minutes and seconds in six numeric fields, each with an up-down control.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>

#include "Prompts.h"
#include "TextTable.h"

namespace tovira::ui {

class CInputTime : public QDialog {
    Q_OBJECT

  public:
    // Fields in order: start hours, minutes, seconds, end hours, minutes, seconds.
    static constexpr int kFields = 6;
    using Fields = std::array<QString, kFields>;

    CInputTime(Prompts& prompts, const TextTable& texts, QWidget* parent = nullptr);

    // Caption and labels from the text table.
    void ApplyTexts();
    void SetFields(const Fields& fields);
    Fields GetFields() const;
    // Seconds of the day of the start or end fields (call after an accepted Show).
    int StartSeconds() const;
    int EndSeconds() const;
    // Modal; QDialog::Accepted only with valid times.
    int Show();

    // The up-down step of one field: shown as a plain number when it stays in the field's range.
    void Step(int field, int step);
    static int Limit(int field) { return field % 3 == 0 ? 23 : 59; }
    // Every field a number within its range.
    static bool Valid(const Fields& fields);

    QLineEdit& Field(int i) { return *fields_[static_cast<std::size_t>(i)]; }

  public slots:
    void accept() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int Seconds(int first) const;

    Prompts& prompts_;
    const TextTable& texts_;
    std::array<QLineEdit*, kFields> fields_{};
    QLabel* startLabel_;
    QLabel* endLabel_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace tovira::ui
