/*
 * Asks for a user name and a password in a modal dialog and remembers the last accepted pair in
 * user_ and password_. Ask fills the boxes from that pair, runs the dialog and, on OK, replaces
 * the pair before copying it to the caller. The stored strings are overwritten through Wipe before
 * they are replaced, cleared or destroyed.
 */
#include "netui/AuthorDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovira::ui {

namespace {

// Overwrites a secret before its memory is given back.
void Scrub(std::string& s) {
    // Through a volatile pointer the writes count as side effects, so the compiler cannot drop
    // them as stores to memory that nobody reads again.
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

}  // namespace

CAuthorDlg::CAuthorDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("id195"));
    setModal(true);
    // 140 x 87 dialog units.
    setFixedSize(210, 141);
    userLabel_ = new QLabel(QStringLiteral("Имя пользователя:"), this);
    userLabel_->setObjectName(QStringLiteral("id1110"));
    userEdit_ = new QLineEdit(this);
    userEdit_->setObjectName(QStringLiteral("id1090"));
    passwordLabel_ = new QLabel(QStringLiteral("Пароль:"), this);
    passwordLabel_->setObjectName(QStringLiteral("id1111"));
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("id1091"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    // Each travels in a 64-byte field with its NUL; Windows-1251 has one byte per character.
    userEdit_->setMaxLength(kMaxLength);
    passwordEdit_->setMaxLength(kMaxLength);
    auto* buttons = buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("id1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("id2"));
    // Ask tells OK from Cancel by these two connections: accept makes exec return Accepted, reject
    // makes it return Rejected.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(userLabel_);
    layout->addWidget(userEdit_);
    layout->addWidget(passwordLabel_);
    layout->addWidget(passwordEdit_);
    layout->addWidget(buttons);
}

CAuthorDlg::~CAuthorDlg() {
    Wipe();
}

// Until this runs, the dialog shows the constructor's labels and has no title.
void CAuthorDlg::SetTexts(const TextLookup& texts) {
    setWindowTitle(TextOr(texts, TextId::AuthorizationCaption, "Авторизация"));
    userLabel_->setText(TextOr(texts, TextId::AuthorizationUser, "Имя пользователя:"));
    passwordLabel_->setText(TextOr(texts, TextId::AuthorizationPassword, "Пароль:"));
    buttons_->button(QDialogButtonBox::Ok)->setText(TextOr(texts, TextId::ButtonOk, "ОК"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(TextOr(texts, TextId::ButtonCancel, "Отмена"));
}

bool CAuthorDlg::Ask(std::string& user, std::string& password) {
    userEdit_->setText(QString::fromStdString(user_));
    passwordEdit_->setText(QString::fromStdString(password_));
    userEdit_->setFocus();
    // After Cancel the stored pair and the caller's strings stay as they were, so the next Ask
    // offers the earlier values again.
    const bool ok = exec() == QDialog::Accepted;
    if (ok) {
        // Wiped first because assignment alone may free the old buffer as it is, or overwrite just
        // its start: a 4-byte password over a 10-byte one would leave a tail.
        Wipe();
        user_ = userEdit_->text().toStdString();
        password_ = passwordEdit_->text().toStdString();
        user = user_;
        password = password_;
    }
    // The box keeps no copy of the password while the dialog is hidden.
    passwordEdit_->clear();
    return ok;
}

void CAuthorDlg::Clear() {
    Wipe();
    userEdit_->clear();
    passwordEdit_->clear();
}

void CAuthorDlg::Wipe() {
    Scrub(user_);
    Scrub(password_);
}

}  // namespace tovira::ui
