#pragma once
// Helpers of the dial-up controller tests: the simulated dial-up library in
// the test's own install folder, its control tool, and a journal of what the
// user is shown and what the library is asked, in the order it happens.
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "client/ui/Main.h"

namespace dialuptest {

// The subscriber of these tests (see widgettest::StoredUser).
inline const std::string kLogin = "subscriber1";
inline const std::string kPassword = "secret77";
inline const std::string kEntry = "Test Inet";
inline const std::string kPhone = "+7 000 000-00-00";

// Once, in the run from the private install folder: puts the simulated
// library there as libpondial.so, points PONDIAL_SIM_DIR at a folder of its
// own, binds the library as the program does and lays the journal's layer
// over it. Returns an error text, empty on success.
std::string InstallSimulatedLibrary(const std::string &simFolder);

// Runs pondial-sim-ctl with these arguments; its standard output.
// A failing command fails the test.
std::string Sim(const std::vector<std::string> &args);
// Its exit status, with input on its standard input.
int SimStatus(const std::vector<std::string> &args, const std::string &input = {});
// The simulated library's call log.
std::string SimLog();

// The shown connection state: the Internet line of the tray hint, the
// Internet panel and the two dial-up controls.
inline const std::string kNoInternetLine = "(no Internet line)";
struct Shown {
    std::string hint;
    std::string panel;
    bool button = false;
    bool item = false;
    bool operator==(const Shown &) const = default;
};
void PrintTo(const Shown &shown, std::ostream *out);
Shown ShownBy(const TFormMain &form);

// Entries, as the journal writes them.
std::string Call(const std::string &operation, const std::string &arguments = kEntry);
std::string InfoBalloon(const std::string &text);
std::string ErrorBalloon(const std::string &text);
std::string Box(TMsgKind kind, TMsgButtons buttons, const std::string &text);
inline std::string ErrorBox(const std::string &text)
{
    return Box(TMsgKind::Error, TMsgButtons::Ok, text);
}

// What the user is shown, from the moment it is made: balloons at the tray
// icon, message boxes (answered as the recorder is told), and every call of
// the library but the link monitors' polls (made on the dial-up worker, so
// read the entries once the controller is idle). With withState, each balloon and box
// entry ends with the shown state at that moment.
class Journal : public QObject {
public:
    Journal(TFormMain &form, widgettest::BoxRecorder &boxes, bool withState = false);
    ~Journal() override;
    std::vector<std::string> entries;
    // Runs while a box is "open", after its entry is written.
    std::function<void(const TMessageBoxRequest &)> onBox;

    void Write(const std::string &entry);

private:
    std::mutex mutex_;
    TFormMain &form_;
    widgettest::BoxRecorder *boxes_;
    bool withState_;
};

// Runs on the dial-up worker at every call of the library but the monitors'
// polls, with its name, before the call goes on to the library.
void SetOnLibraryCall(std::function<void(const std::string &operation)> hook);

} // namespace dialuptest
