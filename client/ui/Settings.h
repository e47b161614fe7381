#pragma once
// The settings dialog: user name and password, start with the system, dial at
// start, refresh period, password digest and automatic update.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "platform/DataProtection.h"

namespace Ui {
class FormSettings;
}

class TFormSettings : public QDialog {
    Q_OBJECT
public:
    // installDir: the install folder, where the autostart entry finds
    // BvxLauncher; protection keeps the password.
    TFormSettings(std::string installDir, platform::TDataProtection protection, QWidget *parent = nullptr);
    ~TFormSettings() override;

    // Button "Применить": checks and stores the settings, then closes.
    void BtnApplyClick();
    // Button "Отмена": closes without storing.
    void BtnCancelClick();
    // Check box "Скрывать символы": the password as "*" or as typed.
    void cbHidePasswordClick();

    // Told after Apply has stored the settings, with whether dialling at
    // start is on: the window's dial-up controls follow it.
    std::function<void(bool autodial)> Applied;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    // Every showing: the first page, the password hidden, the stored settings.
    void FormShow();
    // True when the key is to be dropped.
    bool FilterKey(QObject *field, const class QKeyEvent &key);

    const std::string installDir_;
    const platform::TDataProtection protection_;
    std::unique_ptr<Ui::FormSettings> ui_;
};

// Opens dialog modally, over owner when that one is on the screen, and
// returns when it is closed.
void ShowSettingsDialog(TFormSettings &dialog, QWidget *owner);
