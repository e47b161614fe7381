// bvx-bus-pinger: asks the running client for one of its properties over the
// session bus at a steady pace and prints how long each answer took. The
// client answers on its UI thread, so an answer that took long tells how long
// that thread was kept from its events (scripts/bench-stalls).
//
//   bvx-bus-pinger [--interval MS] [--timeout MS] PROPERTY
//
// One line per ping, written as soon as its answer came:
//   SENT TOOK ok VALUE      the property's value (line breaks become blanks)
//   SENT TOOK error NAME    a D-Bus error, such as the client not on the bus yet
// SENT is the wall-clock time the ping went out, in ms since the epoch; TOOK
// the ms until its answer (three decimals), on the monotonic clock. One ping
// is out at a time: the next goes at the next tick of the pace (default every
// 25 ms), or at once when an answer came after that tick. A ping unanswered
// after the timeout (default 600000 ms) ends as the error NoReply. SIGTERM or
// SIGINT end the pinger once the ping that is out has its answer.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/SharedNames.h"

namespace {

std::atomic<bool> stopAsked{false};

void AskStop(int)
{
    stopAsked = true;
}

int Usage()
{
    std::fputs("usage: bvx-bus-pinger [--interval MS] [--timeout MS] PROPERTY\n", stderr);
    return 2;
}

bool ReadMs(const char *text, int &ms)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0 || value > 3600000)
        return false;
    ms = int(value);
    return true;
}

QString Latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The answer's text: the property's value, or the error's name.
QByteArray AnswerText(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage)
        return "error " + reply.errorName().toUtf8();
    const QVariant value =
        reply.arguments().isEmpty() ? QVariant() : qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    QString text = value.toString();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return "ok " + text.toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    int intervalMs = 25;
    int timeoutMs = 600000;
    const char *property = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--interval") == 0 && i + 1 < argc) {
            if (!ReadMs(argv[++i], intervalMs))
                return Usage();
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            if (!ReadMs(argv[++i], timeoutMs))
                return Usage();
        } else if (argv[i][0] != '-' && !property) {
            property = argv[i];
        } else {
            return Usage();
        }
    }
    if (!property)
        return Usage();

    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "bvx-bus-pinger: no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::signal(SIGTERM, AskStop);
    std::signal(SIGINT, AskStop);

    QDBusMessage ping =
        QDBusMessage::createMethodCall(Latin1(shared::kStatusServiceName), Latin1(shared::kStatusObjectPath),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ping << Latin1(shared::kStatusInterface) << QString::fromUtf8(property);
    // Never started by the bus: a client not running yet is an answer too.
    ping.setAutoStartService(false);

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(intervalMs);
    auto next = Clock::now();
    while (!stopAsked) {
        const auto sentAt = std::chrono::system_clock::now();
        const auto sent = Clock::now();
        const QDBusMessage reply = bus.call(ping, QDBus::Block, timeoutMs);
        const auto answered = Clock::now();
        const double took = std::chrono::duration<double, std::milli>(answered - sent).count();
        const long long sentMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(sentAt.time_since_epoch()).count();
        std::printf("%lld %.3f %s\n", sentMs, took, AnswerText(reply).constData());
        std::fflush(stdout);
        next += interval;
        if (next < answered)
            next = answered;
        std::this_thread::sleep_until(next);
    }
    return 0;
}
