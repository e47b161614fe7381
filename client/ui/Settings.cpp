#include "client/ui/Settings.h"

#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>

#include <exception>

#include "client/ui/FormStyle.h"
#include "client/ui/MessageBoxes.h"
#include "client/presentation/Presentation.h"
#include "client/core/SettingsProc.h"
#include "ui_Settings.h"

TFormSettings::TFormSettings(std::string installDir, platform::TDataProtection protection, QWidget *parent)
    : QDialog(parent), installDir_(std::move(installDir)), protection_(std::move(protection)),
      ui_(std::make_unique<Ui::FormSettings>())
{
    ui_->setupUi(this);
    setFont(FormFont());
    // The two warnings are dark red (light red on a dark theme).
    SetTextColour(ui_->Label3, WarningColour(palette()));
    SetTextColour(ui_->Label6, WarningColour(palette()));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(416, 247);
    // The password shows '*' whatever the style would draw.
    ui_->EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    ui_->BtnApply->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    ui_->BtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    FitTexts(this);
    for (QLineEdit *field : {ui_->EditLogin, ui_->EditPassword, ui_->EditAccountHour}) {
        field->installEventFilter(this);
        // Typed text comes only through the key filter.
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
    connect(ui_->BtnApply, &QPushButton::clicked, this, &TFormSettings::BtnApplyClick);
    connect(ui_->BtnCancel, &QPushButton::clicked, this, &TFormSettings::BtnCancelClick);
    connect(ui_->cbHidePassword, &QCheckBox::toggled, this, &TFormSettings::cbHidePasswordClick);
}

TFormSettings::~TFormSettings() = default;

void TFormSettings::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

void TFormSettings::FormShow()
{
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    ui_->PageControl1->setCurrentIndex(0);
    ui_->cbHidePassword->setChecked(true);
    cbHidePasswordClick();
    TSettings S;
    try {
        if (SettingsExist())
            LoadSettings(S, installDir_, protection_);
        else
            ResetSettings(S, protection_);
    } catch (const std::exception &e) {
        ShowMessageBox(QString::fromUtf8(e.what()), TMsgKind::Error, TMsgButtons::Ok, this);
    }
    ui_->EditLogin->setText(QString::fromStdString(S.Login));
    ui_->EditPassword->setText(QString::fromStdString(S.Password));
    ui_->cbAutorun->setChecked(S.Autorun);
    ui_->cbAutoDialUp->setChecked(S.Autodial);
    ui_->cbHashPassword->setChecked(S.HashPassword);
    ui_->EditAccountHour->setText(QString::number(S.AccountPeriodUpdate));
    ui_->cbAllowUpdate->setChecked(S.Autoupdate);
    // The first field there is to fill: the password when only it is lost.
    (S.PasswordUnreadable && !S.Login.empty() ? ui_->EditPassword : ui_->EditLogin)->setFocus();
}

void TFormSettings::BtnApplyClick()
{
    TSettings S;
    S.Login = ui_->EditLogin->text().toStdString();
    S.Password = ui_->EditPassword->text().toStdString();
    S.Autorun = ui_->cbAutorun->isChecked();
    S.HashPassword = ui_->cbHashPassword->isChecked();
    const std::optional<int32_t> period = ParseRefreshPeriod(ui_->EditAccountHour->text());
    if (!period) {
        ShowMessageBox(BadPeriodText(), TMsgKind::Error, TMsgButtons::Ok, this);
        return;
    }
    S.AccountPeriodUpdate = *period;
    S.Autodial = ui_->cbAutoDialUp->isChecked();
    S.Autoupdate = ui_->cbAllowUpdate->isChecked();
    if (!ValidateSettings(S)) {
        ShowMessageBox(BadSettingsText(), TMsgKind::Error, TMsgButtons::Ok, this);
        return;
    }
    try {
        SaveSettings(S, protection_);
    } catch (const std::exception &e) {
        // A refused write: say so and keep the dialog open with what was typed.
        ShowMessageBox(QString::fromUtf8(e.what()), TMsgKind::Error, TMsgButtons::Ok, this);
        return;
    }
    QString autostartError;
    try {
        if (S.Autorun)
            AutorunOn(installDir_);
        else
            AutorunOff();
    } catch (const std::exception &e) {
        autostartError = QString::fromUtf8(e.what());
    }
    // The settings are stored: the dial controls follow them even when the
    // autostart entry could not be changed.
    if (Applied)
        Applied(ui_->cbAutoDialUp->isChecked());
    if (!autostartError.isEmpty()) {
        ShowMessageBox(autostartError, TMsgKind::Error, TMsgButtons::Ok, this);
        return;
    }
    accept();
}

void TFormSettings::BtnCancelClick()
{
    reject();
}

void TFormSettings::cbHidePasswordClick()
{
    ui_->EditPassword->setEchoMode(ui_->cbHidePassword->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

bool TFormSettings::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && FilterKey(watched, static_cast<const QKeyEvent &>(*e)))
        return true;
    return QDialog::eventFilter(watched, e);
}

bool TFormSettings::FilterKey(QObject *field, const QKeyEvent &key)
{
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
        if (field == ui_->EditAccountHour)
            return false; // stays here; the dialog has no default button to press
        focusNextChild();
        return true;
    }
    // Only typed characters are filtered: editing keys, navigation and
    // shortcuts (Ctrl+V among them: pasted text is not filtered) pass.
    if (key.key() == Qt::Key_Backspace || key.text().isEmpty())
        return false;
    const QString typed = key.text();
    for (const QChar c : typed) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    // A line edit types nothing for Ctrl or Ctrl+Shift with a key (except
    // format characters), so those are shortcuts; with Alt, Meta or AltGr
    // held it types the character, so that is filtered like any other.
    const bool shortcut =
        key.modifiers() == Qt::ControlModifier || key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
    if (shortcut && typed.front().category() != QChar::Other_Format)
        return false;
    for (const QChar c : typed) {
        const bool passes = field == ui_->EditAccountHour ? (c >= u'0' && c <= u'9') : IsCredentialChar(c);
        if (!passes)
            return true;
    }
    return false;
}

void ShowSettingsDialog(TFormSettings &dialog, QWidget *owner)
{
    if (owner && owner->isVisible() && owner->windowHandle()) {
        dialog.winId();
        if (QWindow *handle = dialog.windowHandle())
            handle->setTransientParent(owner->windowHandle());
    }
    dialog.exec();
}
