#include "client/ui/DialUpController.h"

#include <thread>

#include "client/core/Pondial.h"
#include "client/core/SettingsProc.h"

int TDialUpController::ConnectInternet()
{
    TSettings S;
    LoadSettings(S, installDir_);
    if (EntryIsActive(S.EntryName) == 1) {
        // Already up: no monitor is started for a link this program did not dial.
        ReportConnected();
        return 0;
    }
    // An entry is never made without the password the subscriber gave.
    if (EntryIsPresent(S.EntryName) == 0 &&
        (S.PasswordUnreadable || CreatePPPoEEntry(S.EntryName, S.Login, S.Password) != 0)) {
        ReportDialError(kCreationFailed);
        PauseAfterDialError();
        return kCreationFailed;
    }
    ReportDialing();
    uint32_t handle = 0;
    if (const int32_t result = DialUpRas(S.EntryName, handle); result != 0) {
        ReportDialError(result);
        PauseAfterDialError();
        return result;
    }
    ReportConnected();
    window_.Handle()->PostMessage(WM_LINKUP);
    return 0;
}

void TDialUpController::ReportDialing()
{
    window_.ShowReport(DialingReport());
}

void TDialUpController::ReportConnected()
{
    window_.ShowReport(ConnectedReport());
}

void TDialUpController::ReportDialError(int Code)
{
    window_.ShowReport(DialErrorReport(Code, QString::fromStdString(ReadSupportPhone(installDir_))));
}

bool TDialUpController::Refused(const QString &question, TMsgKind kind)
{
    // Every question tests for No alone: any other way of closing it agrees.
    return window_.Ask(question, kind, TMsgButtons::YesNo) == TMsgResult::No;
}

void TDialUpController::CreateEntry()
{
    TSettings S;
    LoadSettings(S, installDir_);
    if (S.PasswordUnreadable) {
        ReportDialError(kCreationFailed);
        return;
    }
    const QString entry = QString::fromStdString(S.EntryName);
    if (EntryIsActive(S.EntryName) == 1) {
        if (Refused(EntryActiveQuestion(entry), TMsgKind::Warning)) {
            window_.Ask(EntryKeptNotice(entry), TMsgKind::Information, TMsgButtons::Ok);
            return;
        }
        // Whether the hang-up worked shows in the creation that follows.
        RasHangUpConnect(GetActiveEntryHandle(S.EntryName));
    }
    if (CreatePPPoEEntry(S.EntryName, S.Login, S.Password) != 0) {
        ReportDialError(kCreationFailed);
        return;
    }
    if (Refused(EntryCreatedQuestion(), TMsgKind::Confirmation))
        return;
    if (ConnectInternet() != 0)
        return;
    if (Refused(EntryActivatedQuestion(), TMsgKind::Confirmation))
        ClearAutodial();
    else
        SetAutodial();
}

void TDialUpController::LinkUp()
{
    TSettings S;
    LoadSettings(S, installDir_);
    // Every successful dial gets a monitor of its own; those already running go on.
    StartRasMonitor(TRasMonParam{window_.LastingHandle(), S.EntryName}, params_.LinkPollInterval);
}

void TDialUpController::LinkDown()
{
    ReportDialError(kLinkDropped);
    PauseAfterDialError();
    window_.SetDialUpButtonEnabled(true);
}

void TDialUpController::PauseAfterDialError()
{
    std::this_thread::sleep_for(params_.DialErrorPause);
}
