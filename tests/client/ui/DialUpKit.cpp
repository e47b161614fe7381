/*
 * Records, in one ordered list, what the tests' main window shows and what the dial-up library is
 * asked. InstallSimulatedLibrary comes first: it binds the simulated library, keeps the bound
 * table in gBound and puts the Watched functions in its place. Each of these reports to Noted,
 * then forwards to gBound. The live Journal registers itself in gJournal and adds balloons and
 * message boxes to the same list, so UI and worker threads share this state.
 */
#include "DialUpKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <thread>

#include "TestEnv.h"
#include "client/core/Auxiliary.h"
#include "client/core/Pondial.h"
#include "Subprocess.h"

namespace fs = std::filesystem;

namespace dialuptest {

namespace {

// The library as the program bound it, under a layer that writes each call
// into the journal. The link monitors' polls go straight through.
TPondialApi gBound{};
// Not owned. The Journal constructor sets it and the destructor clears it, so keep one Journal
// alive at a time; while it is null, calls are forwarded unrecorded.
Journal *gJournal = nullptr;
std::function<void(const std::string &)> gOnCall;
uint32_t gLastHandle = 0; // the last handle given outside a monitor's poll

// Returns false only for a link monitor's poll, true even when there is neither hook nor journal.
bool Noted(const std::string &operation, const std::string &arguments)
{
    if (InLinkMonitorPoll())
        return false;
    // Runs before the entry is written and outside the journal's lock, so a hook may call Write
    // itself; its entry then precedes the call's.
    if (gOnCall)
        gOnCall(operation);
    if (gJournal)
        gJournal->Write(Call(operation, arguments));
    return true;
}

std::string Text(const char *text)
{
    // Building a std::string from a null pointer is undefined behaviour.
    return text ? text : "(null)";
}

uint8_t WatchedEntryIsActive(const char *entry)
{
    Noted("EntryIsActive", Text(entry));
    return gBound.EntryIsActive(entry);
}

uint8_t WatchedEntryIsPresent(const char *entry)
{
    Noted("EntryIsPresent", Text(entry));
    return gBound.EntryIsPresent(entry);
}

int32_t WatchedCreatePPPoEEntry(const char *entry, const char *user, const char *password)
{
    // The password is never written down; the simulated library can tell
    // whether the right one was given.
    Noted("CreatePPPoEEntry", Text(entry) + ", " + Text(user));
    return gBound.CreatePPPoEEntry(entry, user, password);
}

int32_t WatchedDialUpRas(const char *entry, uint32_t *handle)
{
    Noted("DialUpRas", Text(entry));
    return gBound.DialUpRas(entry, handle);
}

uint32_t WatchedGetActiveEntryHandle(const char *entry)
{
    // A poll's handle is not kept, or a monitor could replace gLastHandle between the controller's
    // own query and its hang-up.
    if (!Noted("GetActiveEntryHandle", Text(entry)))
        return gBound.GetActiveEntryHandle(entry);
    return gLastHandle = gBound.GetActiveEntryHandle(entry);
}

int32_t WatchedRasHangUpConnect(uint32_t handle)
{
    // Fixed words stand for the handle last given, so expected entries need not know its number.
    // Zero is written as a number even when gLastHandle is also 0.
    Noted("RasHangUpConnect", handle != 0 && handle == gLastHandle ? "the active handle" : std::to_string(handle));
    return gBound.RasHangUpConnect(handle);
}

const char *KindName(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Information:
        return "information";
    case TMsgKind::Warning:
        return "warning";
    case TMsgKind::Error:
        return "error";
    case TMsgKind::Confirmation:
        return "confirmation";
    }
    return "?";
}

const char *ButtonsName(TMsgButtons buttons)
{
    switch (buttons) {
    case TMsgButtons::Ok:
        return "ok";
    case TMsgButtons::OkCancel:
        return "ok/cancel";
    case TMsgButtons::YesNo:
        return "yes/no";
    }
    return "?";
}

std::string Balloon(const QString &title, TBalloonKind kind, const QString &text)
{
    const char *kindName = kind == TBalloonKind::Info ? "info" : kind == TBalloonKind::Warning ? "warning" : "error";
    return "balloon " + title.toStdString() + " (" + kindName + "): " + text.toStdString();
}

std::string StateText(const Shown &shown)
{
    // For example "hint=(no Internet line); panel=x; button=on; item=off".
    return "hint=" + shown.hint + "; panel=" + shown.panel + "; button=" + (shown.button ? "on" : "off") +
           "; item=" + (shown.item ? "on" : "off");
}

} // namespace

std::string InstallSimulatedLibrary(const std::string &simFolder)
{
    // A failed copy throws instead of coming back as the error text.
    fs::copy_file(testsupport::BinDir() / "libpondial-sim.so", widgettest::InstallDir() + "libpondial.so",
                  fs::copy_options::overwrite_existing);
    // Set once, before any library call: the library reads it at every call,
    // monitor threads included.
    setenv("PONDIAL_SIM_DIR", simFolder.c_str(), 1);
    if (std::string error = BindPondial(widgettest::InstallDir()); !error.empty())
        return error;
    // Must be saved before the layer is set: afterwards the table would hold the Watched
    // functions, which would then call themselves endlessly.
    gBound = PondialApi();
    // Matched by position; the first two share a signature, so swapping them would still compile.
    SetPondialApi({WatchedEntryIsActive, WatchedEntryIsPresent, WatchedCreatePPPoEEntry, WatchedDialUpRas,
                   WatchedGetActiveEntryHandle, WatchedRasHangUpConnect});
    return {};
}

int SimStatus(const std::vector<std::string> &args, const std::string &input)
{
    return testsupport::RunSimCtl(args, input).status;
}

std::string Sim(const std::vector<std::string> &args)
{
    const testsupport::RunResult result = testsupport::RunSimCtl(args);
    // Marks the test failed without stopping it; the output is still returned.
    if (result.status != 0)
        ADD_FAILURE() << "pondial-sim-ctl " << testing::PrintToString(args) << " ended with " << result.status;
    return result.output;
}

std::string SimLog()
{
    // Needs PONDIAL_SIM_DIR, which InstallSimulatedLibrary sets.
    const fs::path log = fs::path(getenv("PONDIAL_SIM_DIR")) / "calls.log";
    return fs::exists(log) ? testsupport::ReadFile(log) : std::string();
}

void PrintTo(const Shown &shown, std::ostream *out)
{
    *out << StateText(shown);
}

Shown ShownBy(const TFormMain &form)
{
    const std::string hint = form.CoolTrayIcon1->Hint().toStdString();
    const std::string marker = "- интернет: ";
    const size_t at = hint.rfind(marker);
    // Takes everything after the last marker to the end of the hint.
    return {at == std::string::npos ? kNoInternetLine : hint.substr(at + marker.size()),
            form.StatusText(1).toStdString(), widgettest::Controls(form).BtnDialUp->isEnabled(),
            widgettest::Controls(form).NCreateEntry->isEnabled()};
}

std::string Call(const std::string &operation, const std::string &arguments)
{
    return operation + "(" + arguments + ")";
}

std::string InfoBalloon(const std::string &text)
{
    return Balloon(QStringLiteral("Balvix - Информация"), TBalloonKind::Info, QString::fromStdString(text));
}

std::string ErrorBalloon(const std::string &text)
{
    return Balloon(QStringLiteral("Balvix - Ошибка"), TBalloonKind::Error, QString::fromStdString(text));
}

std::string Box(TMsgKind kind, TMsgButtons buttons, const std::string &text)
{
    // For example "box error ok: x".
    return std::string("box ") + KindName(kind) + " " + ButtonsName(buttons) + ": " + text;
}

Journal::Journal(TFormMain &form, widgettest::BoxRecorder &boxes, bool withState)
    : form_(form), boxes_(&boxes), withState_(withState)
{
    // Having this journal as context ends the connection when the journal is destroyed.
    connect(form.CoolTrayIcon1, &TTrayIcon::BalloonShownSignal, this,
            [this](const QString &title, const QString &text, TBalloonKind kind) {
                Write(Balloon(title, kind, text) + (withState_ ? " [" + StateText(ShownBy(form_)) + "]" : ""));
            });
    boxes.SetOnBox([this](const TMessageBoxRequest &request) {
        Write(Box(request.Kind, request.Buttons, request.Text.toStdString()) +
              (withState_ ? " [" + StateText(ShownBy(form_)) + "]" : ""));
        if (onBox)
            onBox(request);
    });
    gJournal = this;
}

Journal::~Journal()
{
    // The handler captures this journal, so the recorder must outlive it and be released here. The
    // gJournal pointer is not locked: let the dial-up worker go idle first.
    boxes_->SetOnBox({});
    gJournal = nullptr;
}

void Journal::Write(const std::string &entry)
{
    // Guards appends from the UI and worker threads; direct readers of entries take no lock.
    std::lock_guard lock(mutex_);
    entries.push_back(entry);
}

void SetOnLibraryCall(std::function<void(const std::string &operation)> hook)
{
    // An empty function removes the hook. The assignment is unlocked, so make it while no library
    // call is running.
    gOnCall = std::move(hook);
}

} // namespace dialuptest
