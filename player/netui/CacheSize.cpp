/*
 * Lets the user change the cache size and folder of one server record. SetInputs copies the record
 * into members, Prepare puts them into the fields, Apply checks the size and stores both fields as
 * outputs, and CopyOutputs writes those back. RunCacheSizeDialog runs the steps in that order, so
 * the record is untouched until the dialog is accepted. ClearDate stands outside this path: it
 * deletes at once, and Cancel does not bring the files back.
 */
#include "CacheSize.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <charconv>
#include <optional>

#include "ArchiveFormat.h"
#include "Cp1251.h"
#include "net/CacheFolders.h"
#include "platform/Tree.h"
#include "uibase/OnScreen.h"
#include "uibase/TextFit.h"

namespace tovira::ui {
namespace {

QString Qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

constexpr QSize kTemplateSize(365, 211);

QLabel* Label(QWidget* parent, const char* id = nullptr) {
    auto* label = new QLabel(parent);
    if (id) label->setObjectName(QLatin1String(id));
    return label;
}

QPushButton* Button(QWidget* parent, const char* id) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(id));
    return button;
}

// A whole number, blanks around it allowed, as the template's number field takes it.
std::optional<int> WholeNumber(const std::string& text) {
    // Traced for " +250 ": first is 1 and last is 4, so begin to end covers "+250"; the plus is
    // stepped over and 250 results. A text of blanks alone has no first and gives no number.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(' ');
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // from_chars takes a minus sign but no plus.
    if (*begin == '+') ++begin;
    int value = 0;
    const auto [next, error] = std::from_chars(begin, end, value);
    // next must reach the end, so "12a" and "1 2" are refused; an int overflow such as 3000000000
    // comes back as an error, as does a lone plus.
    if (error != std::errc() || next != end) return std::nullopt;
    return value;
}

}  // namespace

// prompts is kept by reference and must outlive the dialog.
CCacheSize::CCacheSize(Prompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts) {
    setObjectName(QStringLiteral("id238"));
    // At least the template's 243 x 130 dialog units; wider when a language's texts need it.
    setMinimumSize(kTemplateSize);
    server_ = Label(this, "id1153");
    sizeLabel_ = Label(this);
    sizeField_ = new QLineEdit(this);
    sizeField_->setObjectName(QStringLiteral("id1099"));
    sizeField_->setFixedWidth(100);
    unitLabel_ = Label(this);
    folderLabel_ = Label(this);
    folderField_ = new QLineEdit(this);
    folderField_->setObjectName(QStringLiteral("id1100"));
    // Once Prepare has set this text only ChooseFolder changes it, which keeps out names that the
    // record's code page cannot hold.
    folderField_->setReadOnly(true);
    folderField_->setMinimumWidth(243);
    auto* choose = Button(this, "id1001");
    choose->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    choose->setFixedSize(28, 24);
    freeSpace_ = Label(this, "id1154");
    apply_ = Button(this, "id1");
    cancel_ = Button(this, "id2");
    clear_ = Button(this, "id1000");
    // Enter in the size field then works as Apply.
    apply_->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->addWidget(server_, 0, 0, 1, 4);
    grid->addWidget(sizeLabel_, 1, 0);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(sizeField_);
    sizeRow->addWidget(unitLabel_);
    sizeRow->addStretch();
    grid->addLayout(sizeRow, 1, 1, 1, 3);
    grid->addWidget(folderLabel_, 2, 0);
    grid->addWidget(folderField_, 2, 1, 1, 2);
    grid->addWidget(choose, 2, 3);
    grid->addWidget(freeSpace_, 3, 0, 1, 4);
    grid->setRowStretch(4, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {apply_, cancel_, clear_}) {
        b->setMinimumSize(105, 28);
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 5, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    // The layout is in place by now, which SetTexts needs to fit the dialog to its texts.
    SetTexts({});
    auto* apply = apply_;
    auto* cancel = cancel_;
    auto* clear = clear_;
    connect(choose, &QPushButton::clicked, this, &CCacheSize::ChooseFolder);
    connect(apply, &QPushButton::clicked, this, &CCacheSize::Apply);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(clear, &QPushButton::clicked, this, &CCacheSize::ClearDate);
}

void CCacheSize::SetTexts(const ui::TextLookup& texts) {
    texts_ = texts;
    setWindowTitle(Text(TextId::CacheSizeCaption, "Настройка кэша"));
    sizeLabel_->setText(Text(TextId::CacheSizeSize, "Размер:"));
    unitLabel_->setText(Text(TextId::CacheSizeMegabytes, "Mb"));
    folderLabel_->setText(Text(TextId::CacheSizeFolder, "Путь:"));
    apply_->setText(Text(TextId::CacheSizeApply, "Применить"));
    cancel_->setText(Text(TextId::ButtonCancel, "Отмена"));
    clear_->setText(Text(TextId::CacheClear, "Очистить"));
    if (layout()) ui::GrowToLayout(*this, kTemplateSize);
    // Before Prepare there are no values to show, so the bare labels stand; afterwards both lines
    // are rebuilt around their values in the new language.
    if (prepared_) {
        ShowServer();
        // Takes the folder from the field, as one may have been chosen that is not applied yet.
        ShowFreeSpace(folderField_->text().toStdString());
    } else {
        server_->setText(Text(TextId::CacheSizeServer, "Сервер:"));
        freeSpace_->setText(Text(TextId::CacheFreeSpaceLabel, "Свободное место:"));
    }
}

QString CCacheSize::Text(TextId id, const char* fallback) const {
    return ui::TextOr(texts_, id, fallback);
}

void CCacheSize::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui::KeepOnScreen(*this);
}

// Copies everything and touches no widget, so the record need not outlive the call, and Prepare
// has to follow before the values can be seen.
void CCacheSize::SetInputs(const wire::ServerRecord& record, const std::string& dateName) {
    address_ = DottedAddress(record.address);
    name_ = Cp1251::ToUtf8(record.name);
    folder_ = Cp1251::ToUtf8(record.cacheFolder);
    size_ = record.cacheMegabytes;
    date_ = dateName;
}

int CCacheSize::Show() {
    Prepare();
    return exec();
}

// Overwrites whatever an earlier showing left in the fields with the values from SetInputs.
void CCacheSize::Prepare() {
    prepared_ = true;
    ShowServer();
    sizeField_->setText(QString::number(size_));
    folderField_->setText(Qs(folder_));
    ShowFreeSpace(folder_);
}

void CCacheSize::ShowServer() {
    // Both values go into one arg call: with two calls in a row, a server name holding "%2" would
    // itself be filled with the address.
    server_->setText(Text(TextId::CacheSizeServerLine, "Сервер: %1 [%2]").arg(Qs(name_), Qs(address_)));
}

void CCacheSize::ShowFreeSpace(const std::string& folder) {
    freeSpace_->setText(
        Text(TextId::CacheSizeFreeSpace, "Свободное место: %1 Mb").arg(FreeMegabytes(folder)));
}

void CCacheSize::ChooseFolder() {
    const auto chosen = prompts_.OpenFolder(Text(TextId::CacheFolderTitle, "Каталог для кэша").toStdString(),
                                            folderField_->text().toStdString());
    // No choice, or an empty one, leaves the field as it was.
    if (!chosen || chosen->empty()) return;
    // The folder is kept in the record's code page: a name it cannot hold is not taken.
    if (!Cp1251::FromUtf8(*chosen)) {
        prompts_.Message(Text(TextId::CacheFolderNotStorable,
                              "Имя каталога содержит символы, которые нельзя сохранить: %1")
                             .arg(Qs(*chosen))
                             .toStdString());
        return;
    }
    // folder_ keeps the record's folder; the choice counts only once Apply reads the field.
    folderField_->setText(Qs(*chosen));
    ShowFreeSpace(*chosen);
}

void CCacheSize::ClearDate() {
    if (date_.empty()) return;
    // The date name comes from the caller: only a date name, which cannot climb out of the
    // server's cache folder, is joined to it.
    if (!IsCachedDateName(date_)) return;
    // Built from folder_, not from the field, so a folder chosen but not applied does not redirect
    // the deletion.
    const std::string server = ServerCacheFolder(folder_, address_);
    if (!server.empty()) platform::DeleteTreeNoFollow(archive::JoinPath(server, date_), false);
    prompts_.Message(Text(TextId::CacheCleared, "Кэш очищен").toStdString());
}

bool CCacheSize::Apply() {
    const auto size = WholeNumber(sizeField_->text().toStdString());
    // The dialog stays open with the text selected, so the next keystrokes replace it.
    if (!size) {
        prompts_.Message(Text(TextId::WholeNumber, "Введите целое число.").toStdString());
        sizeField_->setFocus();
        sizeField_->selectAll();
        return false;
    }
    outSize_ = *size;
    outFolder_ = folderField_->text().toStdString();
    accept();
    return true;
}

// Meaningful only after Apply has returned true, as that is where both outputs are set.
void CCacheSize::CopyOutputs(wire::ServerRecord& record) const {
    // A folder the chooser let through always converts; the field starts from the record's own.
    record.cacheFolder = Cp1251::FromUtf8(outFolder_).value_or(record.cacheFolder);
    record.cacheMegabytes = outSize_;
}

bool RunCacheSizeDialog(Prompts& prompts, wire::ServerRecord& record, const std::string& dateName,
                        QWidget* parent) {
    CCacheSize dialog(prompts, parent);
    dialog.SetInputs(record, dateName);
    // Cancel and closing the window both end here, with record unchanged.
    if (dialog.Show() != QDialog::Accepted) return false;
    dialog.CopyOutputs(record);
    return true;
}

}  // namespace tovira::ui
