#pragma once
// CKeysHelpDlg, the window F1 opens: every key of the main window and what it does, in the
// language in use. It stays open beside the window until closed.

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include "TextTable.h"

namespace tovira::ui {

class CKeysHelpDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CKeysHelpDlg(QWidget* parent = nullptr);
    void ApplyTexts(const TextTable& texts);
    QTreeWidget& List() { return *list_; }

  private:
    QTreeWidget* list_;
    QPushButton* close_;
};

}  // namespace tovira::ui
