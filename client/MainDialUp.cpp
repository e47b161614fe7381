// The dial-up controller's part of the main window: the connect sequence, its
// three reports, the create/repair flow, and the link messages.
#include "client/Main.h"

#include <QCoreApplication>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "client/ClientParams.h"
#include "client/MessageBoxes.h"
#include "client/Pondial.h"
#include "client/SettingsProc.h"

namespace {

// Report codes that are not the library's: the entry could not be created,
// and the link was found gone.
constexpr int kCreationFailed = -1;
constexpr int kLinkDropped = -2;

const QString kInfoTitle = QStringLiteral("Balvix - Информация");
const QString kErrorTitle = QStringLiteral("Balvix - Ошибка");
const QString kInternetPanel = QStringLiteral("Интернет: ");

// After an error report the UI thread sleeps, so the subscriber has a moment
// with the report before the program takes anything else.
void PauseAfterDialError() { std::this_thread::sleep_for(ClientParams().DialErrorPause); }

// The shown connection state: the hint's Internet line, a balloon, the
// Internet panel, in that order.
void ShowInternetState(TFormMain &form, const QString &state, const QString &title, const QString &message,
                       TBalloonKind kind)
{
    form.SetHintInternet(state);
    form.ShowBalloon(title, message, kind);
    form.SetStatusText(1, kInternetPanel + state);
}

struct TDialErrorText {
    QString Message;
    QString State;
};

// Codes are told apart by value alone, whoever returned them.
TDialErrorText DialErrorText(int code)
{
    if (code == kLinkDropped)
        return {QStringLiteral("Соединение с Интернетом было разорвано."), QStringLiteral("соединение разорвано")};
    const QString suffix =
        QStringLiteral("(телефон техподдержки ") + QString::fromStdString(ReadSupportPhone()) + QStringLiteral(")");
    if (code == kCreationFailed)
        return {QStringLiteral("Извините, соединение создать не удалось. ") + suffix,
                QStringLiteral("ошибка создания подключения")};
    const QString number = QString::number(code);
    return {QStringLiteral("Извините, не удалось подключится к Интернету. Ошибка: ") + number + QStringLiteral(" ") + suffix,
            QStringLiteral("Ошибка: ") + number};
}

// What a link monitor posts to. A monitor may outlive its window (the program
// deletes its windows before it ends, and nothing stops the monitors), so it
// is given a handle that lives as long as the process and forgets the window
// when the window goes; a message posted after that is dropped.
class TLastingHandle final : public TMessageTarget {
public:
    explicit TLastingHandle(QObject *window) : window_(window) {}

    void PostMessage(unsigned message, intptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard lock(mutex_);
        if (window_)
            QCoreApplication::postEvent(window_, new TWindowMessageEvent(message, wParam, lParam));
    }

    void Forget()
    {
        std::lock_guard lock(mutex_);
        window_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject *window_;
};

// The lasting handle of a window, made on first use. Used on the UI thread
// only; the handles themselves are never freed.
HWND LastingHandle(QObject *window)
{
    static auto *const handles = new std::vector<std::unique_ptr<TLastingHandle>>;
    static auto *const byWindow = new std::map<QObject *, TLastingHandle *>;
    if (auto found = byWindow->find(window); found != byWindow->end())
        return found->second;
    TLastingHandle *handle = handles->emplace_back(std::make_unique<TLastingHandle>(window)).get();
    byWindow->emplace(window, handle);
    QObject::connect(window, &QObject::destroyed, [window, handle] {
        handle->Forget();
        byWindow->erase(window);
    });
    return handle;
}

} // namespace

int TFormMain::ConnectInternet()
{
    TSettings S;
    LoadSettings(S);
    if (EntryIsActive(S.EntryName) == 1) {
        // Already up: no monitor is started for a link this program did not dial.
        ReportConnected();
        return 0;
    }
    if (EntryIsPresent(S.EntryName) == 0 && CreatePPPoEEntry(S.EntryName, S.Login, S.Password) != 0) {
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
    PostMessage(WM_LINKUP);
    return 0;
}

void TFormMain::ReportDialing()
{
    ShowInternetState(*this, QStringLiteral("идет подключение..."), kInfoTitle,
                      QStringLiteral("Идет подключение к Интернету."), TBalloonKind::Info);
}

void TFormMain::ReportConnected()
{
    ShowInternetState(*this, QStringLiteral("подключено"), kInfoTitle, QStringLiteral("Интернет сейчас подключен"),
                      TBalloonKind::Info);
    SetDialUpButtonEnabled(false);
}

void TFormMain::ReportDialError(int Code)
{
    const TDialErrorText text = DialErrorText(Code);
    ShowInternetState(*this, text.State, kErrorTitle, text.Message, TBalloonKind::Error);
    SetDialUpButtonEnabled(false);
    ShowErrorIfVisible(text.Message);
}

void TFormMain::NCreateEntryClick()
{
    TSettings S;
    LoadSettings(S);
    const QString entry = QString::fromStdString(S.EntryName);
    // Every question tests for No alone: any other way of closing it agrees.
    auto refused = [this](const QString &text, TMsgKind kind) {
        return ShowMessageBox(text, kind, TMsgButtons::YesNo, isVisible() ? this : nullptr) == TMsgResult::No;
    };

    if (EntryIsActive(S.EntryName) == 1) {
        if (refused(QStringLiteral("Извините, но соединение ") + entry + QStringLiteral(" в данный момент активно. ")
                        + QStringLiteral("Хотите отключить его перед тем как пересоздавать?."),
                    TMsgKind::Warning)) {
            ShowMessageBox(QStringLiteral("Соединение ") + entry + QStringLiteral(" не будет пересоздано."),
                           TMsgKind::Information, TMsgButtons::Ok, isVisible() ? this : nullptr);
            return;
        }
        // Whether the hang-up worked shows in the creation that follows.
        RasHangUpConnect(GetActiveEntryHandle(S.EntryName));
    }
    if (CreatePPPoEEntry(S.EntryName, S.Login, S.Password) != 0) {
        ReportDialError(kCreationFailed);
        return;
    }
    if (refused(QStringLiteral("Соединение было успешно создано. Желаете активировать его сейчас?"),
                TMsgKind::Confirmation))
        return;
    if (ConnectInternet() != 0)
        return;
    if (refused(QStringLiteral("Соединение было успешно активировано. Хотите чтобы программа активировала его при "
                               "своем запуске?"),
                TMsgKind::Confirmation))
        ClearAutodial();
    else
        SetAutodial();
}

void TFormMain::BtnDialUpClick() { ConnectInternet(); }

void TFormMain::WMLinkUp()
{
    TSettings S;
    LoadSettings(S);
    // Every successful dial gets a monitor of its own; those already running go on.
    StartRasMonitor(TRasMonParam{LastingHandle(this), S.EntryName});
}

void TFormMain::WMLinkDown()
{
    ReportDialError(kLinkDropped);
    PauseAfterDialError();
    SetDialUpButtonEnabled(true);
}
