#pragma once
// CCacheSize, the cache settings dialog (template 238, "Настройка кэша"): shown when a day is
// opened from a server whose cache is too small. It shows the server, lets the user change the
// cache size and folder, and clears the cached files of the day being opened.

#include <QDialog>
#include <string>

#include "Prompts.h"
#include "Wire.h"
#include "netui/NetTexts.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovira::ui {

class CCacheSize : public QDialog {
    Q_OBJECT

  public:
    explicit CCacheSize(Prompts& prompts, QWidget* parent = nullptr);

    // The texts of the language in use; an open dialog is relabelled at once.
    void SetTexts(const ui::TextLookup& texts);

    // The server's address, name, cache folder and size from its record (texts Windows-1251),
    // and the date name of the day being opened.
    void SetInputs(const wire::ServerRecord& record, const std::string& dateName);
    // Fills the fields and shows the dialog modally: QDialog::Accepted after "Применить".
    int Show();
    // The opening: server label, size and folder fields, free space.
    void Prepare();
    // 1001: the folder chooser; a chosen folder becomes the folder field.
    void ChooseFolder();
    // 1000: empties the cache folder of the date, keeping the folder itself.
    void ClearDate();
    // 1: takes the fields into the outputs and closes with OK; false (and stays open) when the
    // size is not a whole number.
    bool Apply();

    // After OK: the record's cache folder (Windows-1251) and size become the dialog's.
    void CopyOutputs(wire::ServerRecord& record) const;
    const std::string& CacheFolder() const { return outFolder_; }  // UTF-8
    int CacheSize() const { return outSize_; }
    const std::string& DateName() const { return date_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QString Text(TextId id, const char* fallback) const;
    void ShowServer();
    void ShowFreeSpace(const std::string& folder);

    Prompts& prompts_;
    ui::TextLookup texts_;
    bool prepared_ = false;  // the server's fields were shown
    // Inputs.
    std::string address_, name_, folder_, date_;
    int size_ = 0;
    // Outputs after OK.
    std::string outFolder_;
    int outSize_ = 0;

    QLabel* server_;
    QLineEdit* sizeField_;
    QLineEdit* folderField_;
    QLabel* freeSpace_;
    QLabel* sizeLabel_;
    QLabel* unitLabel_;
    QLabel* folderLabel_;
    QPushButton* apply_;
    QPushButton* cancel_;
    QPushButton* clear_;
};

// Shows the cache settings dialog for `record` and the day `dateName`; after "Применить" the
// record takes the new cache folder and size and the answer is true.
bool RunCacheSizeDialog(Prompts& prompts, wire::ServerRecord& record, const std::string& dateName,
                        QWidget* parent = nullptr);

}  // namespace tovira::ui
