/*
 * Shows a dialog for one server's cache settings: the size in megabytes and the base folder, with
 * the free space of its disk. The server record is copied in before the dialog is shown and
 * written back only after it was accepted, so cancelling leaves the record as it was. Texts are
 * converted from the record's code page to UTF-8 on the way in and back on the way out. Clearing a
 * date's cached copies acts at once and does not wait for acceptance.
 */
#include "CacheSize.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <charconv>
#include <optional>

#include "ArchiveFormat.h"
#include "CacheFolders.h"
#include "Cp1251.h"
#include "platform/Tree.h"

namespace tovira::net {
namespace {

QString Qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QLabel* Label(const QString& text, const QRect& at, QWidget* parent, const char* id = nullptr) {
    auto* label = new QLabel(text, parent);
    if (id) label->setObjectName(QLatin1String(id));
    label->setGeometry(at);
    return label;
}

QPushButton* Button(const QString& text, const QRect& at, QWidget* parent, const char* id) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(id));
    button->setGeometry(at);
    return button;
}

// A whole number, blanks around it allowed, as the template's number field takes it.
std::optional<int> WholeNumber(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(' ');
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // std::from_chars takes a minus sign but no plus, so a plus is skipped here. " +12 " gives 12,
    // while "12a" is refused because parsing stops before the end, and a number too large for int
    // is refused by the error code.
    if (*begin == '+') ++begin;
    int value = 0;
    const auto [next, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || next != end) return std::nullopt;
    return value;
}

}  // namespace

CCacheSize::CCacheSize(Prompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts) {
    setObjectName(QStringLiteral("id238"));
    setWindowTitle(QStringLiteral("Настройка кэша"));
    // 243 x 130 dialog units.
    setFixedSize(365, 211);
    server_ = Label(QStringLiteral("Сервер:"), {12, 12, 341, 20}, this, "id1153");
    Label(QStringLiteral("Размер:"), {12, 48, 60, 22}, this);
    sizeField_ = new QLineEdit(this);
    sizeField_->setObjectName(QStringLiteral("id1099"));
    sizeField_->setGeometry(76, 48, 100, 22);
    Label(QStringLiteral("Mb"), {182, 48, 30, 22}, this);
    Label(QStringLiteral("Путь:"), {12, 82, 60, 22}, this);
    folderField_ = new QLineEdit(this);
    folderField_->setObjectName(QStringLiteral("id1100"));
    // The path changes only through ChooseFolder, which checks that the record's code page can
    // hold it.
    folderField_->setReadOnly(true);
    folderField_->setGeometry(76, 82, 243, 22);
    auto* choose = Button(QString(), {325, 81, 28, 24}, this, "id1001");
    choose->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    freeSpace_ = Label(QStringLiteral("Свободное место: "), {12, 116, 341, 20}, this, "id1154");
    auto* apply = Button(QStringLiteral("Применить"), {12, 170, 105, 28}, this, "id1");
    auto* cancel = Button(QStringLiteral("Отмена"), {130, 170, 105, 28}, this, "id2");
    auto* clear = Button(QStringLiteral("Очистить"), {248, 170, 105, 28}, this, "id1000");
    apply->setDefault(true);
    connect(choose, &QPushButton::clicked, this, &CCacheSize::ChooseFolder);
    connect(apply, &QPushButton::clicked, this, &CCacheSize::Apply);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(clear, &QPushButton::clicked, this, &CCacheSize::ClearDate);
}

// Takes copies of the record's values and leaves the widgets alone: Prepare puts them on screen,
// so this has to be called before Show.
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

// Refills the fields from the stored inputs, so text left over from an earlier showing is lost.
void CCacheSize::Prepare() {
    server_->setText(Qs("Сервер: " + name_ + " [" + address_ + "]"));
    sizeField_->setText(QString::number(size_));
    folderField_->setText(Qs(folder_));
    ShowFreeSpace(folder_);
}

void CCacheSize::ShowFreeSpace(const std::string& folder) {
    freeSpace_->setText(Qs("Свободное место: " + std::to_string(FreeMegabytes(folder)) + " Mb"));
}

void CCacheSize::ChooseFolder() {
    const auto chosen = prompts_.OpenFolder("Каталог для кэша", folderField_->text().toStdString());
    if (!chosen || chosen->empty()) return;
    // The folder is kept in the record's code page: a name it cannot hold is not taken.
    if (!Cp1251::FromUtf8(*chosen)) {
        prompts_.Message("Имя каталога содержит символы, которые нельзя сохранить: " + *chosen);
        return;
    }
    // Only the field changes. folder_ keeps the record's folder, so ClearDate goes on working in
    // that one until the new choice has been applied and loaded again.
    folderField_->setText(Qs(*chosen));
    ShowFreeSpace(*chosen);
}

void CCacheSize::ClearDate() {
    if (date_.empty()) return;
    // The date name comes from the caller: only a date name, which cannot climb out of the
    // server's cache folder, is joined to it.
    if (!IsCachedDateName(date_)) return;
    const std::string server = ServerCacheFolder(folder_, address_);
    // An empty server folder means no base folder or no valid address; joining the date to it
    // would give a path outside the cache tree.
    if (!server.empty()) platform::DeleteTreeNoFollow(archive::JoinPath(server, date_), false);
    prompts_.Message("Кэш очищен");
}

bool CCacheSize::Apply() {
    const auto size = WholeNumber(sizeField_->text().toStdString());
    if (!size) {
        prompts_.Message("Введите целое число.");
        sizeField_->setFocus();
        sizeField_->selectAll();
        // The dialog stays open with the text selected, ready to be typed over.
        return false;
    }
    // The values are kept here because the record is not at hand; CopyOutputs carries them over.
    outSize_ = *size;
    outFolder_ = folderField_->text().toStdString();
    accept();
    return true;
}

// Meant to follow a successful Apply, which is what sets the values copied here.
void CCacheSize::CopyOutputs(wire::ServerRecord& record) const {
    // A folder the chooser let through always converts; the field starts from the record's own.
    record.cacheFolder = Cp1251::FromUtf8(outFolder_).value_or(record.cacheFolder);
    record.cacheMegabytes = outSize_;
}

// True means the record now holds the new settings; on false it is unchanged, though cached copies
// may have been cleared meanwhile.
bool RunCacheSizeDialog(Prompts& prompts, wire::ServerRecord& record, const std::string& dateName,
                        QWidget* parent) {
    CCacheSize dialog(prompts, parent);
    dialog.SetInputs(record, dateName);
    if (dialog.Show() != QDialog::Accepted) return false;
    dialog.CopyOutputs(record);
    return true;
}

}  // namespace tovira::net
