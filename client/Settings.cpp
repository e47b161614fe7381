#include "client/Settings.h"

#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>

#include <exception>

#include "client/Main.h"
#include "client/MessageBoxes.h"
#include "client/SettingsProc.h"

TFormSettings *FormSettings = nullptr;
HWND NotifyWindow = nullptr;

std::optional<int32_t> ParseRefreshPeriod(const QString &text)
{
    bool ok = false;
    const qlonglong hours = text.trimmed().toLongLong(&ok, 10);
    if (!ok || hours < 0 || hours > INT32_MAX)
        return std::nullopt;
    return int32_t(hours);
}

bool IsCredentialChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

TFormSettings::TFormSettings(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setFont(FormFont());
    // The two warnings are dark red.
    SetTextColour(Label3, QColor(0x80, 0, 0));
    SetTextColour(Label6, QColor(0x80, 0, 0));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(416, 247);
    // The password shows '*' whatever the style would draw.
    EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    BtnApply->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    BtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    for (QLineEdit *field : {EditLogin, EditPassword, EditAccountHour}) {
        field->installEventFilter(this);
        // Typed text comes only through the key filter.
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
    connect(BtnApply, &QPushButton::clicked, this, &TFormSettings::BtnApplyClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TFormSettings::BtnCancelClick);
    connect(cbHidePassword, &QCheckBox::toggled, this, &TFormSettings::cbHidePasswordClick);
}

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
    PageControl1->setCurrentIndex(0);
    cbHidePassword->setChecked(true);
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
    EditLogin->setText(QString::fromStdString(S.Login));
    EditPassword->setText(QString::fromStdString(S.Password));
    cbAutorun->setChecked(S.Autorun);
    cbAutoDialUp->setChecked(S.Autodial);
    cbHashPassword->setChecked(S.HashPassword);
    EditAccountHour->setText(QString::number(S.AccountPeriodUpdate));
    cbAllowUpdate->setChecked(S.Autoupdate);
    EditLogin->setFocus();
}

void TFormSettings::BtnApplyClick()
{
    TSettings S;
    S.Login = EditLogin->text().toStdString();
    S.Password = EditPassword->text().toStdString();
    S.Autorun = cbAutorun->isChecked();
    S.HashPassword = cbHashPassword->isChecked();
    const std::optional<int32_t> period = ParseRefreshPeriod(EditAccountHour->text());
    if (!period) {
        ShowMessageBox(QStringLiteral("Вы ввели неверные настройки."), TMsgKind::Error, TMsgButtons::Ok, this);
        return;
    }
    S.AccountPeriodUpdate = *period;
    S.Autodial = cbAutoDialUp->isChecked();
    S.Autoupdate = cbAllowUpdate->isChecked();
    if (!ValidateSettings(S)) {
        ShowMessageBox(QStringLiteral("Вы ввели неверные настройки. Убедитесь, что все необходимые поля "
                                      "заполнены и в них отсутствуют пробелы."),
                       TMsgKind::Error, TMsgButtons::Ok, this);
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
        NotifyWindow->PostMessage(WM_DIALCONTROLS, cbAutoDialUp->isChecked() ? 1 : 0);
    if (!autostartError.isEmpty()) {
        ShowMessageBox(autostartError, TMsgKind::Error, TMsgButtons::Ok, this);
        return;
    }
    accept();
}

void TFormSettings::BtnCancelClick() { reject(); }

void TFormSettings::cbHidePasswordClick()
{
    EditPassword->setEchoMode(cbHidePassword->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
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
        if (field == EditAccountHour)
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
    const bool shortcut = key.modifiers() == Qt::ControlModifier
                       || key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
    if (shortcut && typed.front().category() != QChar::Other_Format)
        return false;
    for (const QChar c : typed) {
        const bool passes = field == EditAccountHour ? (c >= u'0' && c <= u'9') : IsCredentialChar(c);
        if (!passes)
            return true;
    }
    return false;
}

void ShowSettingsDialog(HWND window)
{
    NotifyWindow = window;
    if (!FormSettings)
        return;
    // Over the main window when that one is on the screen.
    if (auto *owner = dynamic_cast<QWidget *>(window); owner && owner->isVisible() && owner->windowHandle()) {
        FormSettings->winId();
        if (QWindow *handle = FormSettings->windowHandle())
            handle->setTransientParent(owner->windowHandle());
    }
    FormSettings->exec();
}
