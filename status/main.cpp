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
#include <cstring>
#include <optional>
#include <string>

#include "common/SharedNames.h"
#include "platform/BusAddress.h"
#include "platform/InfoOptions.h"
#include "status/StatusReport.h"

namespace {

constexpr const char *kUsage = "Usage: balvix-status [--json | --waybar | --polybar] [--refresh [--timeout SECONDS]]\n"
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
                               "  -h, --help         show this help and exit\n"
                               "  --version          show the version and exit\n"
                               "\n"
                               "Exit status: 0 shown; 1 the client is not running (or ended meanwhile);\n"
                               "2 wrong options; 3 the refresh failed; 4 the refresh had no outcome in time.\n";

const QString kService = QString::fromLatin1(shared::kStatusServiceName);
const QString kPath = QString::fromLatin1(shared::kStatusObjectPath);
const QString kInterface = QString::fromLatin1(shared::kStatusInterface);
const QString kRefreshing = QString::fromLatin1(shared::kStateRefreshing);
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

enum class TFormat { Plain, Json, Waybar, Polybar };

struct TOptions {
    TFormat format = TFormat::Plain;
    bool refresh = false;
    int timeoutSeconds = 300;
};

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
        if (arg == "--json")
            options.format = TFormat::Json;
        else if (arg == "--waybar")
            options.format = TFormat::Waybar;
        else if (arg == "--polybar")
            options.format = TFormat::Polybar;
        else if (arg == "--refresh")
            options.refresh = true;
        else if (arg == "--timeout" && i + 1 < argc) {
            bool ok = false;
            options.timeoutSeconds = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            if (!ok || options.timeoutSeconds <= 0 || options.timeoutSeconds > 86400) {
                error = "--timeout needs a number of seconds from 1 to 86400";
                return std::nullopt;
            }
        } else {
            error = "unknown option " + arg + " (see --help)";
            return std::nullopt;
        }
    }
    return options;
}

// Every property of the client, or nothing when it did not answer.
std::optional<QVariantMap> ReadStatus(QDBusConnection &bus, QString &error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("GetAll"));
    call << kInterface;
    const QDBusReply<QVariantMap> reply = bus.call(call);
    if (!reply.isValid()) {
        error = reply.error().message();
        return std::nullopt;
    }
    return reply.value();
}

void Print(const QVariantMap &status, TFormat format)
{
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
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

// Follows the client's State from before the refresh is asked for until a
// refresh has run and ended (or the client has gone).
class TRefreshWait : public QObject {
    Q_OBJECT
public:
    enum class TOutcome { Ended, ClientGone, TimedOut };

    TRefreshWait(QDBusConnection &bus, int timeoutSeconds) : bus_(bus), watcher_(kService, bus)
    {
        watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { Finish(TOutcome::ClientGone); });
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
        timer_.start();
        if (!outcome_)
            loop_.exec();
        return *outcome_;
    }

private slots:
    void Changed(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface != kInterface || !changed.contains(QStringLiteral("State")))
            return;
        if (changed.value(QStringLiteral("State")).toString() == kRefreshing)
            seenRefreshing_ = true;
        else if (seenRefreshing_)
            Finish(TOutcome::Ended);
    }

private:
    void Finish(TOutcome outcome)
    {
        if (outcome_)
            return;
        outcome_ = outcome;
        loop_.quit();
    }

    QDBusConnection &bus_;
    QDBusServiceWatcher watcher_;
    QTimer timer_;
    QEventLoop loop_;
    bool seenRefreshing_ = false;
    std::optional<TOutcome> outcome_;
};

int Run(const TOptions &options)
{
    const std::string address = platform::SessionBusAddress();
    if (address.empty())
        return Fail(1, "Balvix is not running: there is no session bus");
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("status"));
    if (!bus.isConnected())
        return Fail(1, "Balvix is not running: cannot reach the session bus (" +
                           bus.lastError().message().toStdString() + ")");
    if (!bus.interface()->isServiceRegistered(kService))
        return Fail(1, "Balvix is not running (nobody owns org.balvix.Client1 on the session bus)");

    std::optional<TRefreshWait> wait;
    if (options.refresh)
        wait.emplace(bus, options.timeoutSeconds);
    QString error;
    std::optional<QVariantMap> status = ReadStatus(bus, error);
    if (!status)
        return Fail(1, "Balvix did not answer: " + error.toStdString());
    int result = 0;
    if (wait) {
        wait->Begin(status->value(QStringLiteral("State")).toString());
        const QDBusMessage reply =
            bus.call(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Refresh")));
        if (reply.type() == QDBusMessage::ErrorMessage)
            return Fail(1, "Balvix did not take the refresh: " + reply.errorMessage().toStdString());
        switch (wait->Wait()) {
        case TRefreshWait::TOutcome::ClientGone:
            return Fail(1, "Balvix ended during the refresh");
        case TRefreshWait::TOutcome::TimedOut:
            result = Fail(4, "the refresh had no outcome within " + std::to_string(options.timeoutSeconds) + " s");
            break;
        case TRefreshWait::TOutcome::Ended:
            break;
        }
        status = ReadStatus(bus, error);
        if (!status)
            return Fail(1, "Balvix did not answer: " + error.toStdString());
        if (result == 0 && status->value(QStringLiteral("State")).toString() == QLatin1String("failed"))
            result = 3;
    }
    Print(*status, options.format);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    if (platform::AnswerInfoOptions(argc, argv, "balvix-status", kUsage))
        return 0;
    std::string error;
    const std::optional<TOptions> options = ParseOptions(argc, argv, error);
    if (!options)
        return Fail(2, error);
    QCoreApplication app(argc, argv);
    return Run(*options);
}

#include "main.moc"
