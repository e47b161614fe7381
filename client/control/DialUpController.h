#pragma once
// The dial-up controller: the connect sequence, its three reports, the
// create/repair flow and the link monitors, over the dial-up library and the
// settings store. Every library call runs on the dial-up worker, in order;
// the controller goes on when its result comes back, so the window never
// waits. It reaches the main window only through TDialUpWindow.
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "client/core/DialUpWorker.h"
#include "client/core/Pondial.h"
#include "client/core/UiQueue.h"
#include "client/presentation/Presentation.h"
#include "client/presentation/Boxes.h"
#include "platform/DataProtection.h"

// What the controller needs of the main window.
class TDialUpWindow {
public:
    // Applies a report of the connection, in the report's order. A report
    // without a balloon text shows no balloon, one without a box text no box.
    virtual void ShowReport(const TInternetReport &report) = 0;
    virtual void SetDialUpButtonEnabled(bool enabled) = 0;
    // A question in a box over the window while it is on the screen; answered
    // gets the button that closed it. Nothing waits for the box meanwhile.
    virtual void Ask(const QString &text, TMsgKind kind, TMsgButtons buttons,
                     std::function<void(TMsgResult)> answered) = 0;
    // An operation began or ended: while one runs, the window keeps the
    // controls that start another one off.
    virtual void DialUpBusy(bool busy) = 0;
    // The settings store failed inside an operation, which has ended.
    virtual void DialUpFailed(const std::exception &error) = 0;
    // Where the worker's results come back: valid for the rest of the process.
    virtual TUiQueue &Replies() = 0;

protected:
    ~TDialUpWindow() = default;
};

// The pause after a dial-up error report.
constexpr std::chrono::milliseconds kDialErrorPause{3000};

struct TDialUpParams {
    std::chrono::milliseconds DialErrorPause = kDialErrorPause;
    // How often the monitor of a dialled link asks whether it is still there.
    std::chrono::milliseconds LinkPollInterval = kLinkPollInterval;
};

class TDialUpController : public QObject {
    Q_OBJECT
public:
    // The connect sequence's result: 0 when connected, else the code it reported.
    using TConnected = std::function<void(int result)>;

    // installDir: where unchanged.ini names the connection entry and the support
    // phone; protection opens the stored password.
    TDialUpController(TDialUpWindow &window, const TDialUpParams &params, std::string installDir,
                      platform::TDataProtection protection);

    // Starts the connect sequence; done gets its result once the sequence has
    // ended (after the pause that follows an error). Quiet: the start-up dial,
    // whose reports show in the hint and the panel but bring no balloon and
    // no box. Ignored while another operation runs. Throws when the settings
    // cannot be read (nothing has started then).
    void ConnectInternet(TConnected done = {}, bool quiet = false);
    void ReportDialing();
    void ReportConnected();
    void ReportDialError(int Code);
    // The create/repair flow of the menu item NCreateEntry. Ignored while
    // another operation runs.
    void CreateEntry();
    // A monitor of its own for the link just dialled.
    void LinkUp();
    // The link is gone.
    void LinkDown();

    // A connect sequence or create/repair flow runs.
    bool Busy() const { return busy_; }
    // Link monitors watching.
    int Monitors() const { return monitors_; }

private:
    // Runs call on the worker; then, on the UI thread and only while this
    // controller lives, next with its result. A failure of the settings store
    // in next ends the operation and goes to the window.
    template <typename Call, typename Next>
    void OnWorker(Call call, Next next)
    {
        worker_.Run(std::move(call), [self = QPointer<TDialUpController>(this), next = std::move(next)](auto result) {
            if (self)
                self->Guard([&] { next(std::move(result)); });
        });
    }
    // next with the answer of a Yes/No question: true when it was No.
    void AskRefused(const QString &question, TMsgKind kind, std::function<void(bool refused)> next);
    void Guard(const std::function<void()> &step);
    void Begin();
    void End();
    // The connect sequence proper, within an operation already begun.
    void Connect(TConnected done);
    // Ends the sequence with result, after the pause when it is an error.
    void Finish(int result, const TConnected &done);
    void Recreate(const std::string &entry, const std::string &login, const std::string &password);
    void Poll(const std::string &entry);
    void Show(TInternetReport report);

    TDialUpWindow &window_;
    const TDialUpParams params_;
    const std::string installDir_;
    const platform::TDataProtection protection_;
    TDialUpWorker worker_;
    bool busy_ = false;
    bool quiet_ = false;
    int monitors_ = 0;
};
