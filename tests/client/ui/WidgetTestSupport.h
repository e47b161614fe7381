#pragma once
// Helpers of the window tests: an install folder of the test's own, a stored
// user, recorded message boxes, and modal windows answered from a timer.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/ui/Main.h"
#include "client/ui/MessageBoxes.h"
#include "client/ui/Settings.h"
#include "client/core/SettingsProc.h"

namespace widgettest {

// An install folder of the test program's own, ending in '/', made at first
// use and removed at exit: the windows under test read unchanged.ini there,
// never in the shared build folder.
const std::string &InstallDir();
// The main window's parameters with that install folder.
TFormMainParams WindowParams();

// Writes InstallDir()/unchanged.ini.
void WriteUnchangedIni(const std::string &text);
// An unchanged.ini naming every account server (server n at server(n)) and the
// two web addresses.
std::string IniFor(const std::function<std::string(int n)> &server);

// A user whose settings are stored, as the settings dialog would store them.
TSettings StoredUser(bool autodial = false, int32_t period = 2);
void StoreUser(const TSettings &settings);

// Answers message boxes instead of showing them and remembers each.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;
    // The answers of the next boxes, in order; without one a box gets Ok,
    // Cancel or Yes as its buttons allow.
    void Answer(TMsgResult result) { answers_.push_back(result); }
    const std::vector<TMessageBoxRequest> &Boxes() const { return boxes_; }
    void Clear() { boxes_.clear(); }
    // Called while a box is "open", before its answer is returned.
    void SetOnBox(std::function<void(const TMessageBoxRequest &)> onBox) { onBox_ = std::move(onBox); }

private:
    std::vector<TMessageBoxRequest> boxes_;
    std::deque<TMsgResult> answers_;
    std::function<void(const TMessageBoxRequest &)> onBox_;
};

// Runs act on the application's modal widget as soon as one is shown (checked
// from a timer, so it works while exec() runs); gives up after 20 s. A modal
// widget that act leaves open is then closed (a dialog is rejected).
void WhenModal(const std::function<void(QWidget *)> &act);

// A dark theme's colours, as a desktop's dark theme hands them to Qt.
QPalette DarkPalette();

// Processes events until condition holds or timeoutMs passes; returns condition().
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 20000);

// Delivers what is posted to form and to its controller (its own requests).
void DeliverPosted(TFormMain &form);

// Lets the start of form end: the dial at start, then the refresh after it.
bool SettleStart(TFormMain &form);
// Asks form for a refresh and waits until it has ended.
bool RefreshAndWait(TFormMain &form);

// The control of a form with this object name; throws when there is none.
template <typename Control>
Control *Find(const QObject &form, const char *name)
{
    auto *control = form.findChild<Control *>(QString::fromLatin1(name));
    if (!control)
        throw std::runtime_error(std::string("the form has no control ") + name);
    return control;
}

// The controls of the main window that tests look at, by their names.
struct MainWindowControls {
    explicit MainWindowControls(const QObject &form);
    QGroupBox *GroupBox1;
    QLabel *Label1, *LabelFIO, *LabelRate, *LabelDeposit, *LabelDays, *LabelUID;
    QPushButton *BtnUpdateAccount, *BtnDialUp;
    QMenuBar *MainMenu1;
    QMenu *N1, *PopupMenu1;
    QAction *NCreateEntry, *NMMenuAccount, *NSettings, *NHelp, *NGoToWeb, *NGoToPrivate, *NShowWindow, *NAccountUpdate,
        *NExit;
};

// The controls of the settings dialog that tests look at, by their names.
struct SettingsDialogControls {
    explicit SettingsDialogControls(const QObject &dialog);
    QTabWidget *PageControl1;
    QWidget *TabSheet1, *TabSheet2;
    QLineEdit *EditLogin, *EditPassword, *EditAccountHour;
    QCheckBox *cbHidePassword, *cbAutorun, *cbAutoDialUp, *cbHashPassword, *cbAllowUpdate;
    QPushButton *BtnApply, *BtnCancel;
};

inline MainWindowControls Controls(const TFormMain &form)
{
    return MainWindowControls(form);
}
inline SettingsDialogControls Controls(const TFormSettings &dialog)
{
    return SettingsDialogControls(dialog);
}
template <typename Form>
auto Controls(const Form *form)
{
    return Controls(*form);
}
template <typename Form>
auto Controls(const std::unique_ptr<Form> &form)
{
    return Controls(*form);
}

} // namespace widgettest
