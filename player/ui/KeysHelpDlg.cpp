/*
 * Lists the main window's keys in two columns, the keys on the left and their effect on the right.
 * The constructor makes one empty row for each FrameKeys help row; ApplyTexts fills row i from
 * help row i and then fits the window to the texts. It therefore has to run before the first
 * showing and again after a change of language.
 */
#include "KeysHelpDlg.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "FrameKeys.h"

namespace tovira::ui {

CKeysHelpDlg::CKeysHelpDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("keysHelp"));
    list_ = new QTreeWidget(this);
    list_->setColumnCount(2);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    // Each item belongs to the list it is created in, which deletes it.
    for (std::size_t i = 0; i < FrameKeys::HelpRows().size(); ++i) new QTreeWidgetItem(list_);
    close_ = new QPushButton(this);
    connect(close_, &QPushButton::clicked, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(close_, 0, Qt::AlignRight);
}

void CKeysHelpDlg::ApplyTexts(const TextTable& texts) {
    setWindowTitle(QString::fromStdString(texts.Text(TextId::KeysCaption, "Клавиши")));
    close_->setText(QString::fromStdString(texts.Text(TextId::KeysClose, "Закрыть")));
    const auto& rows = FrameKeys::HelpRows();
    for (int i = 0; i < list_->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
        const FrameKeys::HelpRow& row = rows[static_cast<std::size_t>(i)];
        list_->topLevelItem(i)->setText(0, FrameKeys::KeysText(row, texts));
        list_->topLevelItem(i)->setText(1, QString::fromStdString(texts.Text(row.text, row.fallback)));
    }
    // The columns are fitted to the new texts first, because the minimum size below is reckoned
    // from their widths.
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(1);
    // Every row in sight without a scroll bar.
    const int rowsHeight =
        list_->sizeHintForRow(0) * list_->topLevelItemCount() + 2 * list_->frameWidth() + 4;
    list_->setMinimumSize(list_->columnWidth(0) + list_->columnWidth(1) + 2 * list_->frameWidth() + 8,
                          rowsHeight);
    // The window takes the size the new minimum asks for, so a language with longer texts widens
    // it.
    adjustSize();
}

}  // namespace tovira::ui
