#include "client/control/ClientController.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "bvx/Version.h"
#include "client/core/SettingsProc.h"
#include "client/core/Startup.h"

namespace {

QString Text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

// What the dial-up controller asks of the client: its reports go through the
// controller, which keeps the hint and the controls' state.
class TClientController::TDialUpSide final : public TDialUpWindow {
public:
    explicit TDialUpSide(TClientController &client) : client_(client) {}
    void ShowReport(const TInternetReport &report) override { client_.ShowReport(report); }
    void SetDialUpButtonEnabled(bool enabled) override { client_.SetDialUpButtonEnabled(enabled); }
    void Ask(const QString &text, TMsgKind kind, TMsgButtons buttons, std::function<void(TMsgResult)> answered) override
    {
        client_.view_.Ask(text, kind, buttons, std::move(answered));
    }
    void DialUpBusy(bool busy) override
    {
        client_.dialBusy_ = busy;
        client_.ApplyDialControls();
    }
    void DialUpFailed(const std::exception &error) override
    {
        client_.view_.ShowErrorBox(TErrorBoxKind::Store, QString::fromUtf8(error.what()));
    }
    TUiQueue &Replies() override { return client_.view_.Replies(); }

private:
    TClientController &client_;
};

namespace {

// The parameters with the desktop's key, when one is given, as the store of
// the password's protection.
TClientParams WithPasswordKey(TClientParams params)
{
    if (params.PasswordKey)
        params.Protection = platform::TDataProtection(params.PasswordKey);
    return params;
}

} // namespace

TClientController::TClientController(TClientView &view, const TClientParams &params, QObject *parent)
    : QObject(parent), view_(view), params_(WithPasswordKey(params)), dialUpSide_(std::make_unique<TDialUpSide>(*this)),
      dialUp_(*dialUpSide_, params_.DialUp, params_.InstallDir, params_.Protection)
{
    // The timer comes disabled; the start arms it when a period is set.
    timer_.setInterval(60000);
    connect(&timer_, &QTimer::timeout, this, &TClientController::HourTick);
}

TClientController::~TClientController() = default;

void TClientController::Guarded(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        view_.ShowErrorBox(TErrorBoxKind::Store, QString::fromUtf8(e.what()));
    }
}

TSettings TClientController::LoadedSettings() const
{
    TSettings S;
    LoadSettings(S, params_.InstallDir, params_.Protection);
    return S;
}

// ---- Start-up ----------------------------------------------------------------

TStartDecision TClientController::Start()
{
    TStartDecision decision;
    decision.ShowMainForm = true;
    try {
        const TStartup startup = BeginStartup(params_.InstallDir, params_.Protection, [this] {
            if (!params_.PasswordKey)
                return false;
            params_.PasswordKey->Ask(view_.Replies(), [self = QPointer<TClientController>(this)] {
                if (self)
                    self->KeyAnswered();
            });
            return params_.PasswordKey->Pending();
        });
        if (!startup.LockError.empty()) {
            // Without a lock file the program still works; a second instance
            // just cannot be told apart.
            std::fprintf(stderr, "Balvix: %s\n", startup.LockError.c_str());
        }
        if (startup.Path == TStartupPath::AnotherInstance) {
            // Another instance runs: this one shows, posts and writes nothing.
            return {.ShowMainForm = false, .Ended = true, .ExitCode = 0};
        }
        if (!startup.BrokenSettingsMovedTo.empty()) {
            const QString notice = BrokenSettingsNotice(Text(startup.BrokenSettingsMovedTo));
            std::fprintf(stderr, "Balvix: %s\n", qUtf8Printable(notice));
            view_.Tell(notice, TMsgKind::Warning);
        }
        const TSettings &S = startup.Settings;
        firstRunDone_ = true;
        keyAwaited_ = startup.KeyPending;
        if (startup.Path == TStartupPath::Configured && keyAwaited_) {
            // Whether the password can be read is told by the key's answer.
            decision.ShowMainForm = false;
            startupWork_ = S.Autodial ? TStartupWork::Dial : TStartupWork::Refresh;
        } else if (startup.Path == TStartupPath::Configured) {
            if (S.PasswordUnreadable)
                TellPasswordUnreadable(S.Login, startup.PasswordKeyPlace, true);
            // Without the password nothing goes to the provider, and the
            // window comes up to ask for it.
            settingsApplied_ = !S.PasswordUnreadable;
            decision.ShowMainForm = S.PasswordUnreadable;
            startupWork_ = S.Autodial ? TStartupWork::Dial : TStartupWork::Refresh;
            startupPasswordUnreadable_ = S.PasswordUnreadable;
        } else {
            defaultsOwed_ = keyAwaited_;
            view_.Tell(FirstRunNotice(), TMsgKind::Information);
            firstRunDone_ = false;
            decision.ShowMainForm = true;
        }
        refresh_.Arm(S.AccountPeriodUpdate);
        if (refresh_.Armed())
            timer_.setInterval(int(std::min<int64_t>(params_.RefreshHour.count(), INT32_MAX)));
    } catch (const std::exception &e) {
        // Without its settings store the program cannot work: say why and end.
        view_.Tell(QString::fromUtf8(e.what()), TMsgKind::Error);
        return {.ShowMainForm = false, .Ended = true, .ExitCode = 1};
    }
    view_.ShowTrayIcon();
    return decision;
}

void TClientController::TellPasswordUnreadable(const std::string &login, const std::string &keyPlace, bool atStart)
{
    // Everything but the password is as stored: say so once; the settings
    // dialog then asks for it over the window.
    const QString shownLogin = Text(login);
    std::fprintf(stderr, "%s\n", qUtf8Printable(UnreadablePasswordErrorLine(shownLogin, Text(keyPlace))));
    if (atStart) {
        view_.Tell(UnreadablePasswordNotice(shownLogin), TMsgKind::Warning);
        // The window's first showing opens the dialog.
        firstRunDone_ = false;
    } else {
        view_.Ask(UnreadablePasswordNotice(shownLogin), TMsgKind::Warning, TMsgButtons::Ok, nullptr);
        view_.ShowSettings();
    }
}

void TClientController::BeginWork()
{
    workBegun_ = true;
    if (!keyAwaited_)
        RunStartupWork();
    if (refresh_.Armed())
        timer_.start();
    // The icon did not wait for the version's write: the store was read
    // just now, and a refused write is said like any other.
    Later([this] { Guarded([] { SaveVersion(std::string(bvx::kVersion)); }); });
}

void TClientController::KeyAnswered()
{
    keyAwaited_ = false;
    if (defaultsOwed_) {
        defaultsOwed_ = false;
        // A first run: its defaults, which the settings dialog shows.
        Guarded([this] {
            TSettings S;
            ResetSettings(S, params_.Protection);
        });
    } else if (startupWork_ != TStartupWork::None) {
        try {
            const TSettings S = LoadedSettings();
            settingsApplied_ = !S.PasswordUnreadable;
            startupPasswordUnreadable_ = S.PasswordUnreadable;
            if (S.PasswordUnreadable)
                TellPasswordUnreadable(S.Login, params_.Protection.Keys().Place(), false);
        } catch (const std::exception &e) {
            // The store failed just now: nothing of the start is decided on it.
            startupWork_ = TStartupWork::None;
            view_.ShowErrorBox(TErrorBoxKind::Store, QString::fromUtf8(e.what()));
        }
    }
    if (workBegun_)
        RunStartupWork();
    if (refreshOwed_) {
        refreshOwed_ = false;
        Refresh();
    }
    // Each waiting step runs on its own, in order, as if asked for now.
    std::vector<std::function<void()>> steps = std::move(afterKey_);
    afterKey_.clear();
    for (auto &step : steps)
        Later(std::move(step));
}

void TClientController::AfterKey(std::function<void()> step)
{
    if (keyAwaited_)
        afterKey_.push_back(std::move(step));
    else
        step();
}

void TClientController::RunStartupWork()
{
    switch (startupWork_) {
    case TStartupWork::Dial: {
        // Dialled first, so that the refresh finds the link up; the icon and
        // the window do not wait for it, and its reports go to the hint and
        // the panel only.
        const bool passwordUnreadable = startupPasswordUnreadable_;
        dialUp_.ConnectInternet([this, passwordUnreadable](int) { AfterStartupDial(passwordUnreadable); }, true);
        break;
    }
    case TStartupWork::Refresh:
        PostDialControls(false);
        AfterStartupDial(startupPasswordUnreadable_);
        break;
    case TStartupWork::None:
        break;
    }
}

void TClientController::AfterStartupDial(bool passwordUnreadable)
{
    if (!passwordUnreadable)
        Refresh();
}

// ---- The road of one refresh -------------------------------------------------

void TClientController::Refresh()
{
    // Asked for now, run once the caller's step is over, as a posted message was.
    Later([this] { RunRefresh(); });
}

void TClientController::HourTick()
{
    if (refresh_.HourPassed())
        Refresh();
}

void TClientController::RefreshAfterWake(bool resume)
{
    const auto now = TRefreshSpacing::Clock::now();
    if (lastRefreshStart_ && now < *lastRefreshStart_ + params_.WakeAfterRefreshSpacing)
        return;
    // A connection that came back brings a card only when the last refresh
    // could not; after a resume the card may be old whatever came last.
    if (!resume && lastRefreshStart_ && !lastRefreshFailed_)
        return;
    Refresh();
}

void TClientController::RunRefresh()
{
    emit RefreshAsked();
    if (keyAwaited_) {
        // No request goes out before the password can be read: the refresh
        // follows the key's answer.
        refreshOwed_ = true;
        return;
    }
    // One query at a time: a request while one runs is dropped, and the
    // running query brings the fresh card.
    if (refresh_.QueryRunning())
        return;
    const QString panelBefore = balancePanel_;
    const QString hintBefore = shownHint_;
    auto undo = [&] {
        view_.SetIconTurning(false);
        SetHint(hintBefore);
        SetBalancePanel(panelBefore);
        view_.SetRefreshCommandsEnabled(true);
    };

    view_.SetIconTurning(true);
    SetHint(RefreshingHint());
    SetBalancePanel(RefreshingPanel());
    TAccessInetParam param;
    try {
        TSettings S;
        LoadSettings(S, params_.InstallDir, params_.Protection);
        if (S.PasswordUnreadable) {
            // The subscriber was told at start; no request goes out without
            // the password.
            undo();
            return;
        }
        // The worker may outlive this controller (the program ends while a
        // server is silent): it answers through the view's lasting queue,
        // which drops the answer once the view is gone.
        param = RefreshRequest(
            S, [queue = &view_.Replies(), self = QPointer<TClientController>(this)](TAccountResult result) {
                queue->Post([self, result = std::move(result)]() mutable {
                    if (self)
                        self->QueryDone(std::move(result));
                });
            });
        param.Bounds = params_.AccountBounds;
    } catch (const std::exception &e) {
        undo();
        view_.ShowErrorBox(TErrorBoxKind::Store, QString::fromUtf8(e.what()));
        return;
    }
    view_.SetRefreshCommandsEnabled(false);
    if (!query_.Start(param, params_.AccountThreadStarter)) {
        // A query of ours is still finishing: leave everything as it was.
        undo();
        return;
    }
    refresh_.QueryStarted();
    lastRefreshStart_ = TRefreshSpacing::Clock::now();
    board_.RefreshStarted();
}

void TClientController::QueryDone(TAccountResult result)
{
    {
        // The answer goes before the memory it held is given back.
        const TAccountResult handled = std::move(result);
        if (handled.Ready)
            CardArrived(handled.Answer);
        else
            NoServerAnswered();
    }
    ReturnQueryMemory();
}

void TClientController::CardArrived(const std::string &answer)
{
    refresh_.QueryEnded();
    TAccountData data;
    double dailyCharge = 0;
    const int code = DecodeAccountAnswer(answer, data, &dailyCharge);
    view_.SetRefreshCommandsEnabled(true);
    if (code != ACC_OK) {
        ShowAccountError(code);
        return;
    }
    lastRefreshFailed_ = false;
    // A refused write of the number must not keep the card from being shown.
    QString storeError;
    try {
        SaveUID(data.UID);
    } catch (const std::exception &e) {
        storeError = QString::fromUtf8(e.what());
    }
    if (!history_)
        history_ = std::make_unique<THistoryRecorder>(
            view_.Replies(),
            [self = QPointer<TClientController>(this)](const std::string &movedTo) {
                const QString notice = BrokenHistoryNotice(Text(movedTo));
                std::fprintf(stderr, "Balvix: %s\n", qUtf8Printable(notice));
                if (self)
                    self->view_.Ask(notice, TMsgKind::Warning, TMsgButtons::Ok, nullptr);
            },
            params_.HistoryFile);
    history_->Record(data, dailyCharge, QDateTime::currentSecsSinceEpoch());
    ShowCard(data, dailyCharge);
    if (!storeError.isEmpty())
        view_.ShowErrorBox(TErrorBoxKind::Store, storeError);
    if (!data.NewsHref.empty())
        view_.OpenNews(Text(data.NewsHref));
}

void TClientController::NoServerAnswered()
{
    refresh_.QueryEnded();
    view_.SetRefreshCommandsEnabled(true);
    // The stored number; a store that fails keeps the number shown.
    QString number = board_.Status().AccountNumber;
    Guarded([&] {
        number = Text(LoadUID());
        view_.ShowAccountNumber(number);
    });
    board_.AccountNumberShown(number);
    ShowAccountError(ACC_NO_SERVER);
}

void TClientController::ShowCard(const TAccountData &data, std::optional<double> dailyCharge)
{
    const QDateTime now = QDateTime::currentDateTime();
    const TAccountShown shown = AccountShown(data, now.time());
    view_.ShowCard(shown);
    view_.SetIconTurning(false);
    SetBalancePanel(shown.Panel);
    hint_.Deposit = shown.Deposit;
    hint_.Days = shown.Days;
    UpdateHint();
    if (shown.Warning)
        view_.ShowBalloon(shown.Warning->Title, shown.Warning->Text, shown.Warning->Kind);
    board_.CardShown(shown, RunsOutOn(data, dailyCharge, now.date()), now);
}

void TClientController::ShowAccountError(int code)
{
    lastRefreshFailed_ = true;
    const TAccountFailure failure = AccountFailure(code);
    board_.RefreshFailed(failure);
    // Nothing waits for the box: what follows is shown at once.
    if (view_.WindowShown())
        view_.ShowErrorBox(TErrorBoxKind::Account, failure.Message);
    SetBalancePanel(failure.Panel);
    view_.SetIconTurning(false);
    view_.ShowBalloon(failure.Balloon.Title, failure.Balloon.Text, failure.Balloon.Kind);
    hint_.Deposit = UnknownText();
    hint_.Days = UnknownText();
    UpdateHint();
}

// ---- What is shown -----------------------------------------------------------

void TClientController::SetHint(const QString &hint)
{
    shownHint_ = hint;
    view_.SetHint(hint);
}

void TClientController::UpdateHint()
{
    SetHint(ComposeTrayHint(hint_));
}

void TClientController::SetHintInternet(const QString &text)
{
    hint_.Internet = text;
    UpdateHint();
    board_.InternetShown(text);
}

void TClientController::SetBalancePanel(const QString &text)
{
    balancePanel_ = text;
    view_.SetStatusText(0, text);
}

void TClientController::ShowReport(const TInternetReport &report)
{
    SetHintInternet(report.State);
    if (!report.Balloon.Text.isEmpty())
        view_.ShowBalloon(report.Balloon.Title, report.Balloon.Text, report.Balloon.Kind);
    view_.SetStatusText(1, report.Panel);
    if (report.DialUpButtonEnabled)
        SetDialUpButtonEnabled(*report.DialUpButtonEnabled);
    if (!report.ErrorBox.isEmpty() && view_.WindowShown())
        view_.ShowErrorBox(TErrorBoxKind::DialUp, report.ErrorBox);
}

// ---- The dial-up controls ----------------------------------------------------

void TClientController::SetDialControlsEnabled(bool enabled)
{
    dialItemOn_ = enabled;
    dialButtonOn_ = enabled;
    ApplyDialControls();
}

void TClientController::SetDialUpButtonEnabled(bool enabled)
{
    dialButtonOn_ = enabled;
    ApplyDialControls();
}

void TClientController::PostDialControls(bool enabled)
{
    Later([this, enabled] {
        emit DialControlsSet(enabled);
        SetDialControlsEnabled(enabled);
    });
}

void TClientController::Later(std::function<void()> step)
{
    ++stepsPosted_;
    QMetaObject::invokeMethod(
        this,
        [this, step = std::move(step)] {
            --stepsPosted_;
            step();
        },
        Qt::QueuedConnection);
}

void TClientController::ApplyDialControls()
{
    view_.SetDialControlsEnabled(dialButtonOn_ && !dialBusy_, dialItemOn_ && !dialBusy_);
}

void TClientController::SettingsStored(bool autodial)
{
    settingsApplied_ = true;
    PostDialControls(autodial);
}
