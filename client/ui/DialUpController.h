#pragma once
// The dial-up controller: the connect sequence, its three reports, the
// create/repair flow and the link messages, over the dial-up library and the
// settings store. It reaches the main window only through TDialUpWindow.
#include <QString>

#include <chrono>
#include <string>
#include <utility>

#include "client/ui/MessageBoxes.h"
#include "client/presentation/Presentation.h"
#include "client/core/Pondial.h"
#include "client/core/WindowMessages.h"

// What the controller needs of the main window.
class TDialUpWindow {
public:
    // Applies a report of the connection, in the report's order.
    virtual void ShowReport(const TInternetReport &report) = 0;
    virtual void SetDialUpButtonEnabled(bool enabled) = 0;
    // A modal box, over the window while it is on the screen; the button that
    // closed it.
    virtual TMsgResult Ask(const QString &text, TMsgKind kind, TMsgButtons buttons) = 0;
    // Where WM_LINKUP is posted.
    virtual HWND Handle() = 0;
    // Where link monitors post WM_LINKDOWN: valid for the rest of the process,
    // since nothing waits for a monitor to end.
    virtual HWND LastingHandle() = 0;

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

class TDialUpController {
public:
    // installDir: where unchanged.ini names the connection entry and the support phone.
    TDialUpController(TDialUpWindow &window, const TDialUpParams &params, std::string installDir)
        : window_(window), params_(params), installDir_(std::move(installDir))
    {
    }

    // The connect sequence; 0 when connected, else the code it reported.
    int ConnectInternet();
    void ReportDialing();
    void ReportConnected();
    void ReportDialError(int Code);
    // The create/repair flow of the menu item NCreateEntry.
    void CreateEntry();
    // WM_LINKUP: a monitor of its own for the link just dialled.
    void LinkUp();
    // WM_LINKDOWN: the link is gone.
    void LinkDown();

private:
    // True when the user answered the question with No.
    bool Refused(const QString &question, TMsgKind kind);
    // After an error report the UI thread sleeps, so the subscriber has a
    // moment with the report before the program takes anything else.
    void PauseAfterDialError();

    TDialUpWindow &window_;
    const TDialUpParams params_;
    const std::string installDir_;
};
