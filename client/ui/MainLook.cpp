#include "client/ui/MainLook.h"

#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

#include "client/presentation/Presentation.h"
#include "client/ui/Accessibility.h"
#include "client/ui/FormStyle.h"
#include "ui_Main.h"

namespace {

void SetIcons(QStyle &look, Ui::FormMain &ui)
{
    ui.NCreateEntry->setIcon(look.standardIcon(QStyle::SP_DriveNetIcon));
    ui.NMMenuAccount->setIcon(look.standardIcon(QStyle::SP_BrowserReload));
    ui.NSettings->setIcon(look.standardIcon(QStyle::SP_FileDialogDetailedView));
    ui.NHelp->setIcon(look.standardIcon(QStyle::SP_DialogHelpButton));
    ui.BtnUpdateAccount->setIcon(look.standardIcon(QStyle::SP_BrowserReload));
    ui.BtnDialUp->setIcon(look.standardIcon(QStyle::SP_DriveNetIcon));
}

// Names and descriptions for screen readers, and the menu bar's keys.
void MakeAccessible(Ui::FormMain &ui, QLabel *panel0, QLabel *panel1)
{
    panel0->setAccessibleDescription(QStringLiteral("Состояние данных о балансе"));
    panel1->setAccessibleDescription(QStringLiteral("Состояние подключения к Интернету"));
    NameValuesAfterCaptions(ui.GroupBox1);
    ReachMenuBarByKeyboard(ui.MainMenu1);
}

} // namespace

void LayOutMainWindow(QMainWindow &window, Ui::FormMain &ui, QLabel *panel0, QLabel *panel1)
{
    SetIcons(*window.style(), ui);
    // A status bar measures its font as soon as it exists, a group box as
    // soon as it has a caption: both wait until now.
    ui.GroupBox1->setTitle(QStringLiteral("Сведения о балансе"));
    auto *statusBar = new QStatusBar(&window);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setSizeGripEnabled(false);
    statusBar->setFixedHeight(19);
    window.setStatusBar(statusBar);
    window.setFont(FormFont());
    MakeAccessible(ui, panel0, panel1);
    statusBar->addWidget(panel0);
    statusBar->addWidget(panel1, 1);
    // The client area under the menu is 489x211.
    window.setFixedSize(489, ui.MainMenu1->sizeHint().height() + 211);
    // The last panel's room is what the bar leaves it: lay the bar out first.
    window.layout()->activate();
    // A hidden bar gets no resize event before it is shown: its own layout
    // is redone by hand.
    statusBar->layout()->invalidate();
    statusBar->layout()->activate();
    // The card may already be shown: its texts are data, not captions.
    FitTexts(&window, {{panel0, BalancePanelTexts()},
                       {panel1, InternetPanelTexts()},
                       {ui.LabelFIO, {}},
                       {ui.LabelRate, {}},
                       {ui.LabelDeposit, {}},
                       {ui.LabelDays, {}},
                       {ui.LabelUID, {}}});
    // The menu bar's height follows the font.
    window.setFixedSize(489, ui.MainMenu1->sizeHint().height() + 211);
    if (const QScreen *screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}
