/*
 * Dials the subscriber's connection, creates or repairs its entry and watches each link it
 * dialled. An operation is a chain of steps: connection calls go to OnWorker, and the function
 * given with them takes the result and starts the next step, question or timer. The busy flag
 * spans the whole chain, so every path through it has to reach End. Link monitors run outside that
 * flag and may outlive the operation that started them.
 */
#include "client/control/DialUpController.h"

#include <QTimer>

#include "client/core/Pondial.h"
#include "client/core/SettingsProc.h"

namespace {

// What the steps before the dial found.
enum class TBeforeDial { AlreadyUp, CreationFailed, ReadyToDial };

// The timers take an int of milliseconds, so longer pauses are cut to the largest one: 30 days is
// 2,592,000,000 ms and becomes 2,147,483,647.
int PauseMs(std::chrono::milliseconds pause)
{
    return int(std::min<std::chrono::milliseconds::rep>(pause.count(), INT32_MAX));
}

} // namespace

TDialUpController::TDialUpController(TDialUpWindow &window, const TDialUpParams &params, std::string installDir,
                                     platform::TDataProtection protection)
    : window_(window), params_(params), installDir_(std::move(installDir)), protection_(std::move(protection)),
      worker_(window.Replies())
{
}

// Runs a step that a timer or an answer starts, where no caller is left to catch an exception. The
// operation is ended before the window hears of the failure, so the window is already out of its
// busy state then.
void TDialUpController::Guard(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        if (busy_)
            End();
        window_.DialUpFailed(e);
    }
}

void TDialUpController::Begin()
{
    busy_ = true;
    window_.DialUpBusy(true);
}

// Clearing quiet_ here keeps it to one operation: a link that drops after a quiet dial is still
// reported in full.
void TDialUpController::End()
{
    busy_ = false;
    quiet_ = false;
    window_.DialUpBusy(false);
}

// A call during another operation returns at once and done is not called. If Connect throws before
// its first worker step, for instance while loading the settings, the busy state is undone and the
// caller gets the exception.
void TDialUpController::ConnectInternet(TConnected done, bool quiet)
{
    if (busy_)
        return;
    Begin();
    quiet_ = quiet;
    try {
        Connect([this, done = std::move(done)](int result) {
            End();
            if (done)
                done(result);
        });
    } catch (...) {
        End();
        throw;
    }
}

// Expects the caller to have called Begin and to call End from done, since nothing here touches
// the busy flag.
void TDialUpController::Connect(TConnected done)
{
    TSettings S;
    LoadSettings(S, installDir_, protection_);
    OnWorker(
        [entry = S.EntryName, login = S.Login, password = S.Password, unreadable = S.PasswordUnreadable] {
            // Only 1 counts as active; any other answer goes on to the presence test.
            if (EntryIsActive(entry) == 1)
                return TBeforeDial::AlreadyUp;
            // An entry is never made without the password the subscriber gave.
            if (EntryIsPresent(entry) == 0 && (unreadable || CreatePPPoEEntry(entry, login, password) != 0))
                return TBeforeDial::CreationFailed;
            return TBeforeDial::ReadyToDial;
        },
        [this, entry = S.EntryName, done = std::move(done)](TBeforeDial found) {
            switch (found) {
            case TBeforeDial::AlreadyUp:
                // No monitor is started for a link this program did not dial.
                ReportConnected();
                Finish(0, done);
                return;
            case TBeforeDial::CreationFailed:
                ReportDialError(kCreationFailed);
                Finish(kCreationFailed, done);
                return;
            case TBeforeDial::ReadyToDial:
                break;
            }
            ReportDialing();
            OnWorker(
                [entry] {
                    // The handle is dropped after the dial; the monitor looks the link up again by
                    // its entry name.
                    uint32_t handle = 0;
                    return DialUpRas(entry, handle);
                },
                [this, done](int32_t result) {
                    if (result != 0) {
                        ReportDialError(result);
                        Finish(result, done);
                        return;
                    }
                    ReportConnected();
                    // The monitor starts once this step is over, as a message would.
                    QTimer::singleShot(0, this, [this] { Guard([this] { LinkUp(); }); });
                    Finish(0, done);
                });
        });
}

// Success passes straight on, while a failure calls done only after the pause. The operation stays
// busy meanwhile, because End is called from done.
void TDialUpController::Finish(int result, const TConnected &done)
{
    if (result == 0) {
        done(0);
        return;
    }
    // The subscriber has a moment with the report before anything goes on.
    QTimer::singleShot(PauseMs(params_.DialErrorPause), this, [this, result, done] { Guard([&] { done(result); }); });
}

void TDialUpController::Show(TInternetReport report)
{
    // A quiet dial loses its balloon and error box, but the rest of the report still reaches the
    // window.
    if (quiet_) {
        report.Balloon = {};
        report.ErrorBox.clear();
    }
    window_.ShowReport(report);
}

void TDialUpController::ReportDialing()
{
    Show(DialingReport());
}

void TDialUpController::ReportConnected()
{
    Show(ConnectedReport());
}

void TDialUpController::ReportDialError(int Code)
{
    Show(DialErrorReport(Code, QString::fromStdString(ReadSupportPhone(installDir_))));
}

void TDialUpController::AskRefused(const QString &question, TMsgKind kind, std::function<void(bool refused)> next)
{
    // Every question tests for No alone: any other way of closing it agrees.
    window_.Ask(question, kind, TMsgButtons::YesNo,
                [self = QPointer<TDialUpController>(this), next = std::move(next)](TMsgResult answer) {
                    // The question may be answered after this controller is gone; the answer is
                    // then dropped.
                    if (self)
                        self->Guard([&] { next(answer == TMsgResult::No); });
                });
}

void TDialUpController::CreateEntry()
{
    if (busy_)
        return;
    TSettings S;
    LoadSettings(S, installDir_, protection_);
    // Checked before Begin, so this early return needs no End.
    if (S.PasswordUnreadable) {
        ReportDialError(kCreationFailed);
        return;
    }
    Begin();
    OnWorker([entry = S.EntryName] { return EntryIsActive(entry) == 1; },
             [this, S](bool active) {
                 if (!active) {
                     Recreate(S.EntryName, S.Login, S.Password);
                     return;
                 }
                 const QString entry = QString::fromStdString(S.EntryName);
                 AskRefused(EntryActiveQuestion(entry), TMsgKind::Warning, [this, S, entry](bool refused) {
                     if (refused) {
                         // The operation stays busy until this notice is closed.
                         window_.Ask(EntryKeptNotice(entry), TMsgKind::Information, TMsgButtons::Ok,
                                     [self = QPointer<TDialUpController>(this)](TMsgResult) {
                                         if (self)
                                             self->End();
                                     });
                         return;
                     }
                     // Whether the hang-up worked shows in the creation that follows.
                     OnWorker([entry = S.EntryName] { return RasHangUpConnect(GetActiveEntryHandle(entry)); },
                              [this, S](int32_t) { Recreate(S.EntryName, S.Login, S.Password); });
                 });
             });
}

// Creates the entry, then offers to dial it, then offers dialling at start. A refusal or a failure
// on the way calls End itself.
void TDialUpController::Recreate(const std::string &entry, const std::string &login, const std::string &password)
{
    OnWorker([entry, login, password] { return CreatePPPoEEntry(entry, login, password); },
             [this](int32_t created) {
                 if (created != 0) {
                     ReportDialError(kCreationFailed);
                     End();
                     return;
                 }
                 AskRefused(EntryCreatedQuestion(), TMsgKind::Confirmation, [this](bool refused) {
                     if (refused) {
                         End();
                         return;
                     }
                     // Connect is called directly because ConnectInternet would return at its busy
                     // test.
                     Connect([this](int result) {
                         if (result != 0) {
                             End();
                             return;
                         }
                         AskRefused(EntryActivatedQuestion(), TMsgKind::Confirmation, [this](bool refusedAutodial) {
                             if (refusedAutodial)
                                 ClearAutodial();
                             else
                                 SetAutodial();
                             End();
                         });
                     });
                 });
             });
}

void TDialUpController::LinkUp()
{
    TSettings S;
    LoadSettings(S, installDir_, protection_);
    // Every successful dial gets a monitor of its own; those already running go on.
    ++monitors_;
    Poll(S.EntryName);
}

// One round of a monitor. The next round is set only after this one has answered, so rounds of one
// monitor never overlap, and the first zero handle ends it.
void TDialUpController::Poll(const std::string &entry)
{
    OnWorker(
        [entry] {
            const TLinkMonitorPoll poll;
            return GetActiveEntryHandle(entry);
        },
        [this, entry](uint32_t handle) {
            if (handle != 0) {
                QTimer::singleShot(PauseMs(params_.LinkPollInterval), this, [this, entry] { Poll(entry); });
                return;
            }
            --monitors_;
            LinkDown();
        });
}

// The drop is reported at once, but the dial-up button comes back only after the same pause that
// follows a failed dial.
void TDialUpController::LinkDown()
{
    ReportDialError(kLinkDropped);
    QTimer::singleShot(PauseMs(params_.DialErrorPause), this, [this] { window_.SetDialUpButtonEnabled(true); });
}
