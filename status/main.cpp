// balvix-status: the running Balvix client's account card and state, read
// from its service org.balvix.Client1 on the session bus, for people, scripts
// and status bars.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "common/SharedNames.h"
#include "platform/BalanceHistory.h"
#include "platform/BusAddress.h"
#include "platform/InfoOptions.h"
#include "status/HistoryReport.h"
#include "status/StatusReport.h"

namespace {

// The exit statuses listed at the end are a contract with scripts; the numbers given to Fail and
// returned by Run and PrintHistory must stay in step with them.
constexpr const char *kUsage = "Usage: balvix-status [--json | --waybar | --polybar] [--refresh [--timeout SECONDS]]\n"
                               "                     [--call-timeout SECONDS]\n"
                               "       balvix-status --history [--since DATE] [--json | --csv]\n"
                               "\n"
                               "Prints the account card and the state of the running Balvix client, as its\n"
                               "window and tray show them, read from org.balvix.Client1 on the session bus.\n"
                               "\n"
                               "  --json             one JSON object with every property\n"
                               "  --waybar           one line for a Waybar custom module (return-type json):\n"
                               "                     text, tooltip, class \"low\" while the balance warning\n"
                               "                     holds and \"failed\" after a failed refresh\n"
                               "  --polybar          one line for a Polybar script module\n"
                               "  --refresh          refresh the card first (as the client's refresh command\n"
                               "                     does; a refresh already running is waited for instead)\n"
                               "                     and wait for its outcome\n"
                               "  --timeout SECONDS  how long --refresh waits (default 300)\n"
                               "  --call-timeout SECONDS\n"
                               "                     how long each call waits for the client's answer\n"
                               "                     (default 5)\n"
                               "  --history          print the balance history instead: every card the client\n"
                               "                     recorded (balance, daily charge, days left, tariff) with\n"
                               "                     its time in UTC, oldest first, as a table; read from\n"
                               "                     $XDG_STATE_HOME/balvix/history.sqlite, the client need\n"
                               "                     not run\n"
                               "  --since DATE       only the cards from DATE (yyyy-MM-dd, from 00:00 UTC) on\n"
                               "  --json             with --history: one JSON array of objects Time, Balance,\n"
                               "                     DailyCharge, DaysLeft, Tariff (null when missing)\n"
                               "  --csv              with --history: CSV (RFC 4180) with a header row\n"
                               "  -h, --help         show this help and exit\n"
                               "  --version          show the version and exit\n"
                               "\n"
                               "Exit status: 0 shown; 1 the client is not running (or ended meanwhile);\n"
                               "2 wrong options; 3 the refresh failed; 4 the refresh had no outcome in time;\n"
                               "5 the history cannot be read (damaged, unreadable or held too long).\n";

const QString kService = QString::fromLatin1(shared::kStatusServiceName);
const QString kPath = QString::fromLatin1(shared::kStatusObjectPath);
const QString kInterface = QString::fromLatin1(shared::kStatusInterface);
const QString kRefreshing = QString::fromLatin1(shared::kStateRefreshing);
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Csv belongs to the history alone: ParseOptions refuses it without --history, and refuses Waybar
// and Polybar with it.
enum class TFormat { Plain, Json, Waybar, Polybar, Csv };

struct TOptions {
    TFormat format = TFormat::Plain;
    bool history = false;
    std::optional<std::int64_t> sinceUtc;
    bool refresh = false;
    // Set by either time-out option. The seconds alone could not show that one was given, as
    // "--timeout 300" equals the default; the check against --history needs to know.
    bool timeoutGiven = false;
    int timeoutSeconds = 300;
    int callTimeoutSeconds = 5;
};

// Hands its status back so a caller can report and leave in one statement: return Fail(2, error).
int Fail(int status, const std::string &reason)
{
    std::fprintf(stderr, "balvix-status: %s\n", reason.c_str());
    return status;
}

std::optional<TOptions> ParseOptions(int argc, char **argv, std::string &error)
{
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each format option overwrites the one before, so with several the last one counts.
        if (arg == "--json")
            options.format = TFormat::Json;
        else if (arg == "--waybar")
            options.format = TFormat::Waybar;
        else if (arg == "--polybar")
            options.format = TFormat::Polybar;
        else if (arg == "--csv")
            options.format = TFormat::Csv;
        else if (arg == "--history")
            options.history = true;
        else if (arg == "--since" && i + 1 < argc) {
            // The test for a following argument in the condition keeps this ++i inside argv. The
            // step also takes the date out of the loop, so it is not read as an option.
            options.sinceUtc = UtcDayStart(QString::fromLocal8Bit(argv[++i]));
            if (!options.sinceUtc) {
                error = "--since needs a date as yyyy-MM-dd";
                return std::nullopt;
            }
        } else if (arg == "--refresh")
            options.refresh = true;
        else if ((arg == "--timeout" || arg == "--call-timeout") && i + 1 < argc) {
            options.timeoutGiven = true;
            bool ok = false;
            const int seconds = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            // The upper bound also keeps the later change to milliseconds within an int: 86400 s
            // is 86,400,000 ms. Text that is no whole number leaves ok false.
            if (!ok || seconds <= 0 || seconds > 86400) {
                error = arg + " needs a number of seconds from 1 to 86400";
                return std::nullopt;
            }
            (arg == "--timeout" ? options.timeoutSeconds : options.callTimeoutSeconds) = seconds;
        } else {
            error = "unknown option " + arg + " (see --help)";
            return std::nullopt;
        }
    }
    // The history comes from its file, the rest from the running client:
    // neither takes the other's options.
    if (options.history) {
        // These checks wait until all arguments are read, so the order of the options does not
        // matter: "--csv --history" is as good as "--history --csv".
        if (options.format != TFormat::Plain && options.format != TFormat::Json && options.format != TFormat::Csv)
            error = "--history prints a table, --json or --csv";
        else if (options.refresh || options.timeoutGiven)
            error = "--history reads no client: --refresh and the time-outs do not go with it";
    } else if (options.format == TFormat::Csv || options.sinceUtc) {
        error = "--csv and --since go with --history";
    }
    if (!error.empty())
        return std::nullopt;
    return options;
}

// A call to the client that waits at most timeoutSeconds for its answer (a
// hung client must not hang a status bar). On failure, error says why.
QDBusMessage CallClient(QDBusConnection &bus, const QDBusMessage &call, int timeoutSeconds, std::string &error)
{
    // Blocks without running an event loop: signals that arrive meanwhile are queued for their
    // receiver and delivered once TRefreshWait::Wait runs its loop.
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutSeconds * 1000);
    if (reply.type() != QDBusMessage::ErrorMessage)
        return reply;
    // The time-out kinds share one message that names the limit. Other error texts come from the
    // far side of the bus, so they are shortened and their control characters escaped before they
    // reach the terminal.
    const QDBusError failure(reply);
    if (failure.type() == QDBusError::NoReply || failure.type() == QDBusError::Timeout ||
        failure.type() == QDBusError::TimedOut)
        error = "no answer within " + std::to_string(timeoutSeconds) + " s";
    else
        error = EscapedControls(failure.message().left(kMaxPropertyBytes)).toStdString();
    return reply;
}

// Every property of the client, each cut to its bound, or nothing when it did
// not answer.
std::optional<QVariantMap> ReadStatus(QDBusConnection &bus, int timeoutSeconds, std::string &error)
{
    // GetAll belongs to the standard Properties interface; the client's own interface goes along
    // as the argument that says whose properties are wanted.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("GetAll"));
    call << kInterface;
    const QDBusReply<QVariantMap> reply = CallClient(bus, call, timeoutSeconds, error);
    if (!reply.isValid()) {
        // CallClient left no error, so an answer did come but did not hold a property map;
        // QDBusReply's own error describes the mismatch.
        if (error.empty())
            error = reply.error().message().toStdString();
        return std::nullopt;
    }
    // The limit is applied where the data comes in, so the printing and the State checks in Run
    // work on bounded texts.
    return BoundedStatus(reply.value());
}

// Writes by length, so the bytes are not taken for a format string, and flushes so that a reader
// on a pipe gets the output at once.
void Write(const QByteArray &out)
{
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

void Print(const QVariantMap &status, TFormat format)
{
    // The plain report ends its own lines; the other formats come without a line end and get one
    // here, as a bar module reads by the line.
    QByteArray out;
    switch (format) {
    case TFormat::Plain:
        out = PlainReport(status).toUtf8();
        break;
    case TFormat::Json:
        out = JsonReport(status) + '\n';
        break;
    case TFormat::Waybar:
        out = WaybarReport(status, QTimeZone::systemTimeZone()) + '\n';
        break;
    case TFormat::Polybar:
        out = PolybarReport(status).toUtf8() + '\n';
        break;
    case TFormat::Csv:
        // Not reached: ParseOptions lets Csv through with --history alone, and that goes to
        // PrintHistory.
        break;
    }
    Write(out);
}

// The cards from the history file; the client need not run.
int PrintHistory(const TOptions &options)
{
    std::vector<platform::THistoryEntry> entries;
    try {
        // Opened read-only, as printing must not change the client's file. Without --since the
        // optional is empty and sets no start.
        entries = platform::TBalanceHistory::Open(platform::TBalanceHistory::Mode::ReadOnly)->Read(options.sinceUtc);
    } catch (const platform::HistoryBrokenError &error) {
        // Handlers are tried in order, so damage gets its own message before the general case
        // takes the rest. Both end with status 5.
        return Fail(5, std::string("the balance history is damaged: ") + error.what());
    } catch (const std::exception &error) {
        return Fail(5, std::string("cannot read the balance history: ") + error.what());
    }
    switch (options.format) {
    case TFormat::Json:
        Write(HistoryJson(entries) + '\n');
        break;
    case TFormat::Csv:
        Write(HistoryCsv(entries));
        break;
    // The plain format, which here means the table. The table and the CSV end their own lines; the
    // JSON array above needs one added.
    default:
        Write(HistoryTable(entries).toUtf8());
        break;
    }
    return 0;
}

// Follows the client's State from before the refresh is asked for until a
// refresh has run and ended (or the client has gone).
class TRefreshWait : public QObject {
    Q_OBJECT
public:
    // Run turns these into exit statuses: ClientGone is 1, TimedOut is 4, and Ended is 0 or 3,
    // depending on the State read afterwards.
    enum class TOutcome { Ended, ClientGone, TimedOut };

    // Subscribes on construction, so the object must exist before the status is read: a State
    // change between a read and a later subscription would be missed, and the wait could run to
    // its time-out.
    TRefreshWait(QDBusConnection &bus, int timeoutSeconds) : bus_(bus), watcher_(kService, bus)
    {
        watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { Finish(TOutcome::ClientGone); });
        // The slot is named by its signature as text, matched at run time against what the signal
        // carries: the interface, the changed values and the names of invalidated ones. A change
        // to Changed's parameters must be made here too, or the connection fails without a compile
        // error.
        bus_.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(Changed(QString, QVariantMap, QStringList)));
        timer_.setSingleShot(true);
        timer_.setInterval(timeoutSeconds * 1000);
        connect(&timer_, &QTimer::timeout, this, [this] { Finish(TOutcome::TimedOut); });
    }

    // The state read after subscribing: a refresh may already run.
    void Begin(const QString &state) { seenRefreshing_ = seenRefreshing_ || state == kRefreshing; }

    TOutcome Wait()
    {
        // The time starts here, after the status read and the Refresh call, which have their own
        // limit per call.
        timer_.start();
        // A quit() before exec() has no effect on the loop, so an outcome already set must skip
        // it. Once the loop ends through Finish, outcome_ holds a value and can be read.
        if (!outcome_)
            loop_.exec();
        return *outcome_;
    }

private slots:
    void Changed(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        // The signal tells of one interface at a time and may carry other properties; a change
        // without State says nothing about the refresh.
        if (interface != kInterface || !changed.contains(QStringLiteral("State")))
            return;
        // A state other than refreshing counts as the end only after refreshing was seen, here or
        // in Begin. With "failed" then refreshing then "failed", the first is passed over and the
        // last one ends the wait.
        if (changed.value(QStringLiteral("State")).toString() == kRefreshing)
            seenRefreshing_ = true;
        else if (seenRefreshing_)
            Finish(TOutcome::Ended);
    }

private:
    void Finish(TOutcome outcome)
    {
        // The first outcome stands: a time-out or a lost client reported after the end must not
        // replace it.
        if (outcome_)
            return;
        outcome_ = outcome;
        loop_.quit();
    }

    // A reference, so the connection must outlive this object. Run declares bus before wait, and
    // locals are destroyed in reverse order.
    QDBusConnection &bus_;
    QDBusServiceWatcher watcher_;
    QTimer timer_;
    QEventLoop loop_;
    // Goes from false to true and is not reset, so one object follows one refresh.
    bool seenRefreshing_ = false;
    std::optional<TOutcome> outcome_;
};

int Run(const TOptions &options)
{
    const std::string address = platform::SessionBusAddress();
    // No bus means no client to ask, so this gets status 1 like the other ways of not finding it.
    if (address.empty())
        return Fail(1, "Balvix is not running: there is no session bus");
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("status"));
    if (!bus.isConnected())
        return Fail(1, "Balvix is not running: cannot reach the session bus (" +
                           bus.lastError().message().toStdString() + ")");
    // Asked before any call: a message to a name without an owner can make the bus start a program
    // installed for it, and this tool is to read a client that already runs.
    if (!bus.interface()->isServiceRegistered(kService))
        return Fail(1, "Balvix is not running (nobody owns org.balvix.Client1 on the session bus)");

    // The order matters: subscribe, read the status, tell wait the state, then ask for the
    // refresh. A refresh that starts at any point after the subscription is then noticed.
    std::optional<TRefreshWait> wait;
    if (options.refresh)
        wait.emplace(bus, options.timeoutSeconds);
    std::string error;
    std::optional<QVariantMap> status = ReadStatus(bus, options.callTimeoutSeconds, error);
    if (!status)
        return Fail(1, "Balvix did not answer: " + error);
    int result = 0;
    if (wait) {
        // If the client is already refreshing, the change to that state came before the
        // subscription and will not be signalled again; without this its end would be ignored.
        wait->Begin(status->value(QStringLiteral("State")).toString());
        const QDBusMessage reply =
            CallClient(bus, QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Refresh")),
                       options.callTimeoutSeconds, error);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return Fail(1, "Balvix did not take the refresh: " + error);
        // A card under 30 s old is not asked for again: it is the fresh one.
        const bool started = reply.arguments().value(0, true).toBool();
        // The state as it was before the Refresh call. A client that declines because a refresh is
        // already running still has an outcome worth waiting for.
        const bool running = status->value(QStringLiteral("State")).toString() == kRefreshing;
        // Nothing was started and nothing was running, so no State change is due and a wait would
        // last its full time. The card already read is printed, with status 3 if its last refresh
        // had failed.
        if (!started && !running) {
            Print(*status, options.format);
            return status->value(QStringLiteral("State")).toString() == QLatin1String("failed") ? 3 : 0;
        }
        switch (wait->Wait()) {
        case TRefreshWait::TOutcome::ClientGone:
            return Fail(1, "Balvix ended during the refresh");
        case TRefreshWait::TOutcome::TimedOut:
            // Unlike a client that has gone, a time-out does not return: the card is read again
            // and printed, and status 4 is kept.
            result = Fail(4, "the refresh had no outcome within " + std::to_string(options.timeoutSeconds) + " s");
            break;
        case TRefreshWait::TOutcome::Ended:
            break;
        }
        // The first map dates from before the refresh; this reading has the new card and the State
        // that tells success from failure.
        status = ReadStatus(bus, options.callTimeoutSeconds, error);
        if (!status)
            return Fail(1, "Balvix did not answer: " + error);
        // The test for 0 keeps a time-out's 4 from being replaced by 3.
        if (result == 0 && status->value(QStringLiteral("State")).toString() == QLatin1String("failed"))
            result = 3;
    }
    Print(*status, options.format);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes before the option parsing, which would refuse --help and --version as unknown.
    if (platform::AnswerInfoOptions(argc, argv, "balvix-status", kUsage))
        return 0;
    std::string error;
    const std::optional<TOptions> options = ParseOptions(argc, argv, error);
    if (!options)
        return Fail(2, error);
    // The history needs neither the bus nor an event loop, so it leaves before a QCoreApplication
    // exists and can end by a normal return.
    if (options->history)
        return PrintHistory(*options);
    int status = 0;
    {
        // The block ends the application object, and with it Run's locals are gone too, before the
        // process is ended below. The object has to exist while Run uses the bus and the event
        // loop of the refresh wait.
        QCoreApplication app(argc, argv);
        status = Run(*options);
    }
    // Qt's bus thread may still be taking in the late answer to a call given
    // up on while static destruction tears down the types it reads: end
    // without it.
    std::fflush(stdout);
    // _Exit runs no static destructors and need not write out buffered output, so both streams are
    // flushed by hand first.
    std::fflush(stderr);
    std::_Exit(status);
}

#include "main.moc"
