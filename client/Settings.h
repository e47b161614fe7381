#pragma once
// The settings dialog: user name and password, start with the system, dial at
// start, refresh period, password digest and automatic update.
#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

#include "client/WindowMessages.h"
#include "ui_Settings.h"

// The refresh period typed into the dialog: a whole number of hours from 0 to
// 2^31-1, blanks around it and a sign allowed; nullopt for anything else.
std::optional<int32_t> ParseRefreshPeriod(const QString &text);

// The key filter of the user name and password fields: the characters that
// may be typed there (the ASCII letters and digits).
bool IsCredentialChar(QChar c);

class TFormSettings : public QDialog, public Ui::FormSettings {
    Q_OBJECT
public:
    explicit TFormSettings(QWidget *parent = nullptr);

    void BtnApplyClick();
    void BtnCancelClick();
    void cbHidePasswordClick();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void FormShow();
    // True when the key is to be dropped.
    bool FilterKey(QObject *field, const class QKeyEvent &key);
};

extern TFormSettings *FormSettings;
// The window told about Apply through WM_DIALCONTROLS.
extern HWND NotifyWindow;

// Opens the dialog modally over window and returns when it is closed.
void ShowSettingsDialog(HWND window);
