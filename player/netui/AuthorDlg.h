#pragma once
// CAuthorDlg: the user name and password for a server, asked before each authorization. It
// keeps the last ones typed, so that a refused login can be retried; the password lives only in
// this object's memory (never in a file, a log or a message) and Clear wipes it.

#include <QDialog>
#include <string>

#include "netui/NetTexts.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace tovira::ui {

class CAuthorDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kMaxLength = 63;

    explicit CAuthorDlg(QWidget* parent = nullptr);
    ~CAuthorDlg() override;

    void SetTexts(const TextLookup& texts);
    // Modal; on OK the typed values become the stored ones and are handed out. False otherwise.
    bool Ask(std::string& user, std::string& password);
    // Empties both stored values and the boxes.
    void Clear();
    const std::string& User() const { return user_; }
    bool HasPassword() const { return !password_.empty(); }

  private:
    void Wipe();

    std::string user_, password_;
    QLabel* userLabel_;
    QLabel* passwordLabel_;
    QLineEdit* userEdit_;
    QLineEdit* passwordEdit_;
    QDialogButtonBox* buttons_;
};

}  // namespace tovira::ui
