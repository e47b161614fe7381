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

TFormSettings *FormSettings = nullptr;
HWND NotifyWindow = nullptr;

TFormSettings::TFormSettings(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::FormSettings>())
{
    ui->setupUi(this);
    setFont(FormFont());
    // The two warnings are dark red (light red on a dark theme).
    SetTextColour(ui->Label3, WarningColour(palette()));
    SetTextColour(ui->Label6, WarningColour(palette()));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(416, 247);
    // The password shows '*' whatever the style would draw.
    ui->EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    ui->BtnApply->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    ui->BtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    FitTexts(this);
    for (QLineEdit *field : {ui->EditLogin, ui->EditPassword, ui->EditAccountHour}) {
        field->installEventFilter(this);
        // Typed text comes only through the key filter.
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
    connect(ui->BtnApply, &QPushButton::clicked, this, &TFormSettings::BtnApplyClick);
    connect(ui->BtnCancel, &QPushButton::clicked, this, &TFormSettings::BtnCancelClick);
    connect(ui->cbHidePassword, &QCheckBox::toggled, this, &TFormSettings::cbHidePasswordClick);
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
    ui->PageControl1->setCurrentIndex(0);
    ui->cbHidePassword->setChecked(true);
    cbHidePasswordClick();
    TSettings S;
    try {
        if (SettingsExist())
            LoadSettings(S);
        else
            ResetSettings(S);
    } catch (const std::exception &e) {
        ShowMessageBox(QString::fromUtf8(e.what()), TMsgKind::Error, TMsgButtons::Ok, this);
    }
    ui->EditLogin->setText(QString::fromStdString(S.Login));
    ui->EditPassword->setText(QString::fromStdString(S.Password));
    ui->cbAutorun->setChecked(S.Autorun);
    ui->cbAutoDialUp->setChecked(S.Autodial);
    ui->cbHashPassword->setChecked(S.HashPassword);
    ui->EditAccountHour->setText(QString::number(S.AccountPeriodUpdate));
    ui->cbAllowUpdate->setChecked(S.Autoupdate);
    ui->EditLogin->setFocus();
}

void TFormSettings::BtnApplyClick()
{
    TSettings S;
    S.Login = ui->EditLogin->text().toStdString();
    S.Password = ui->EditPassword->text().toStdString();
    S.Autorun = ui->cbAutorun->isChecked();
    S.HashPassword = ui->cbHashPassword->isChecked();
    const std::optional<int32_t> period = ParseRefreshPeriod(ui->EditAccountHour->text());
    if (!period) {
        ShowMessageBox(BadPeriodText(), TMsgKind::Error, TMsgButtons::Ok, this);
        return;
    }
    S.AccountPeriodUpdate = *period;
    S.Autodial = ui->cbAutoDialUp->isChecked();
    S.Autoupdate = ui->cbAllowUpdate->isChecked();
    if (!ValidateSettings(S)) {
        ShowMessageBox(BadSettingsText(), TMsgKind::Error, TMsgButtons::Ok, this);
        return;
    }
    try {
        SaveSettings(S);
    } catch (const std::exception &e) {
        // A refused write: say so and keep the dialog open with what was typed.
        ShowMessageBox(QString::fromUtf8(e.what()), TMsgKind::Error, TMsgButtons::Ok, this);
        return;
    }
    QString autostartError;
    try {
        if (S.Autorun)
            AutorunOn();
        else
            AutorunOff();
    } catch (const std::exception &e) {
        autostartError = QString::fromUtf8(e.what());
    }
    // The settings are stored: the dial controls follow them even when the
    // autostart entry could not be changed.
    if (NotifyWindow)
        NotifyWindow->PostMessage(WM_DIALCONTROLS, ui->cbAutoDialUp->isChecked() ? 1 : 0);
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
    ui->EditPassword->setEchoMode(ui->cbHidePassword->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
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
        if (field == ui->EditAccountHour)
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
        const bool passes = field == ui->EditAccountHour ? (c >= u'0' && c <= u'9') : IsCredentialChar(c);
        if (!passes)
            return true;
    }
    return false;
}

void ShowSettingsDialog(HWND window, QWidget *owner)
{
    NotifyWindow = window;
    if (!FormSettings)
        FormSettings = new TFormSettings;
    if (owner && owner->isVisible() && owner->windowHandle()) {
        FormSettings->winId();
        if (QWindow *handle = FormSettings->windowHandle())
            handle->setTransientParent(owner->windowHandle());
    }
    FormSettings->exec();
}
