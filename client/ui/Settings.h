#pragma once
// The settings dialog: user name and password, start with the system, dial at
// start, refresh period, password digest and automatic update.
#include <QDialog>

#include <memory>
#include <string>

#include "client/core/WindowMessages.h"

namespace Ui {
class FormSettings;
}

class TFormSettings : public QDialog {
    Q_OBJECT
public:
    // installDir: the install folder, where the autostart entry finds BvxLauncher.
    explicit TFormSettings(std::string installDir, QWidget *parent = nullptr);
    ~TFormSettings() override;

    // Button "Применить": checks and stores the settings, then closes.
    void BtnApplyClick();
    // Button "Отмена": closes without storing.
    void BtnCancelClick();
    // Check box "Скрывать символы": the password as "*" or as typed.
    void cbHidePasswordClick();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    // Every showing: the first page, the password hidden, the stored settings.
    void FormShow();
    // True when the key is to be dropped.
    bool FilterKey(QObject *field, const class QKeyEvent &key);

    const std::string installDir_;
    std::unique_ptr<Ui::FormSettings> ui_;
};

// Made by ShowSettingsDialog when it is first opened.
extern TFormSettings *FormSettings;
// The window told about Apply through WM_DIALCONTROLS.
extern HWND NotifyWindow;

// Opens the dialog modally, over owner when that one is on the screen, and
// returns when it is closed; Apply tells window through WM_DIALCONTROLS.
void ShowSettingsDialog(HWND window, QWidget *owner, const std::string &installDir);
