// bvx-fake-provider: the provider's services on loopback, for end-to-end tests
// and the demo. It binds ephemeral ports, writes them to the port file once
// everything listens, and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/CommandLine.h"
#include "tools/FakeAccountService.h"
#include "tools/FakeRepository.h"
#include "tools/ScriptedReplies.h"

namespace fs = std::filesystem;
using namespace fake;

namespace {

// Filled by the callbacks of Options() and read by main. Every behaviour starts as a known name
// because main dereferences the lookup of each without testing it.
struct Settings {
    std::array<std::string, kAccountServers> behaviours = [] {
        std::array<std::string, kAccountServers> all;
        all.fill("card");
        return all;
    }();
    std::string cardFile;
    std::vector<std::pair<std::string, std::string>> pages; // path, file
    std::string portFile;
    std::string recordDir;
    std::string repoDir;
    std::vector<std::pair<std::string, std::string>> repoFaults; // name, fault or hostile reply
    HostileOptions hostile;
    bool printCard = false;
    bool demoNews = false;
    bool help = false;
};

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    // An empty file yields an empty string: inserting nothing merely sets a failure flag on bytes,
    // which does not matter here. Binary mode keeps line ends as they are.
    bytes << in.rdbuf();
    return bytes.str();
}

// Written under a temporary name and renamed, so a reader never sees half of it.
void WriteFileAtomically(const std::string &path, const std::string &text)
{
    // Next to the target, because a rename is atomic only within one file system.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing by hand brings write errors out before the rename; the destructor would swallow
        // them, and a truncated file could replace a good one.
        if (!out.flush())
            throw std::runtime_error("cannot write " + temporary);
    }
    fs::rename(temporary, path);
}

std::string JoinNames(const std::vector<std::string> &names)
{
    std::string text;
    for (const auto &name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

std::string HostileNames()
{
    std::vector<std::string> names;
    for (const auto &kind : HostileKinds())
        names.emplace_back(kind.name);
    return JoinNames(names);
}

// The callbacks keep references to s, so it must outlive the returned options. They check values
// while the command line is parsed, so that a wrong name ends the program with the usage text
// before any server starts.
std::vector<CommandOption> Options(Settings &s)
{
    return {
        {"--server", "N=BEHAVIOUR",
         "behaviour of account server N (1-3), default card; one of: " + JoinNames(AccountBehaviourNames()) +
             "; or a hostile reply of the card: " + HostileNames(),
         [&s](const std::string &v) {
             const auto [server, behaviour] = SplitAssignment(v, "--server");
             // Exactly one digit from 1 to 3 passes: "2" selects index 1 below, while "4", "12"
             // and an empty number are refused.
             if (server.size() != 1 || server[0] < '1' || server[0] > '0' + kAccountServers)
                 throw UsageError("--server: no account server \"" + server + "\"");
             // Only the name is being checked, so the card may be empty; main looks the name up
             // again with the real card.
             if (!AccountBehaviourNamed(behaviour, "") && !HostileNamed(behaviour))
                 throw UsageError("--server: unknown behaviour \"" + behaviour + "\"");
             s.behaviours[server[0] - '1'] = behaviour;
         }},
        {"--demo", "", "serve the demo card on all three account servers (the default)",
         [&s](const std::string &) { s.behaviours.fill("card"); }},
        {"--demo-news", "",
         "the demo card names a news page, served at /news.html, so the client opens its news window",
         [&s](const std::string &) { s.demoNews = true; }},
        {"--card-file", "FILE",
         "the card the servers serve instead of the demo card; {{server1}}..{{server3}} in it become the servers' "
         "addresses",
         [&s](const std::string &v) { s.cardFile = v; }},
        {"--page", "PATH=FILE", "serve FILE at PATH (such as /news.html) on every listening account server",
         [&s](const std::string &v) { s.pages.push_back(SplitAssignment(v, "--page")); }},
        {"--port-file", "FILE", "write SERVERn=127.0.0.1:PORT and SERVERn_PORT=PORT lines once serving",
         [&s](const std::string &v) { s.portFile = v; }},
        {"--record-dir", "DIR",
         "store the raw bytes of every request as DIR/NNNN-serverN.http (the repository's as "
         "NNNN-repository.http)",
         [&s](const std::string &v) { s.recordDir = v; }},
        {"--repo-dir", "DIR",
         "serve DIR's files as the update repository under /Balvix/update/ (REPOSITORY= in the port file)",
         [&s](const std::string &v) { s.repoDir = v; }},
        {"--repo-fault", "NAME=FAULT",
         "make the repository's file NAME fail: none 404 500 stall short silent; or answer as a hostile server: " +
             HostileNames(),
         [&s](const std::string &v) {
             const auto [name, fault] = SplitAssignment(v, "--repo-fault");
             // The fault is checked here but the file name is not. Faults have an effect only
             // together with --repo-dir, since main applies them to the repository it creates for
             // that option.
             if (!FileFaultNamed(fault) && !HostileNamed(fault))
                 throw UsageError("--repo-fault: unknown fault \"" + fault + "\"");
             s.repoFaults.emplace_back(name, fault);
         }},
        {"--trickle-ms", "MS", "the pause before each byte of a trickle reply (default 1000)",
         [&s](const std::string &v) {
             try {
                 std::size_t used = 0;
                 const long ms = std::stol(v, &used);
                 // stol() stops at the first character it cannot use, so "10ms" would pass as 10;
                 // comparing used (2) with the length (4) refuses it. Zero and negative values are
                 // refused as well.
                 if (used != v.size() || ms < 1)
                     throw std::invalid_argument(v);
                 s.hostile.trickleInterval = std::chrono::milliseconds(ms);
             } catch (const std::logic_error &) {
                 throw UsageError("--trickle-ms: not a positive number of milliseconds \"" + v + "\"");
             }
         }},
        {"--redirect-to", "LOCATION", "where a redirect reply sends the client (default /)",
         [&s](const std::string &v) { s.hostile.location = v; }},
        {"--print-demo-card", "", "print the demo card and exit", [&s](const std::string &) { s.printCard = true; }},
        {"--help", "", "show this text and exit", [&s](const std::string &) { s.help = true; }},
    };
}

std::string ContentTypeOf(const std::string &file)
{
    // The comparison is case-sensitive: "page.HTML" goes out as plain text. The charset is
    // declared as UTF-8 without looking at the file's bytes.
    const auto ext = fs::path(file).extension().string();
    if (ext == ".html" || ext == ".htm")
        return "text/html; charset=utf-8";
    if (ext == ".xml")
        return "text/xml; charset=utf-8";
    return "text/plain; charset=utf-8";
}

// The demo's news page, named by the demo card's last entry (empty in the
// plain demo card).
constexpr const char *kDemoNewsPath = "/news.html";
constexpr const char *kDemoNewsPage =
    "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Новости Ostrel</title>\n"
    "<style>body{font-family:sans-serif;margin:20px 28px;color:#222}h1{color:#0d3f8a;font-size:22px}"
    "h2{font-size:16px;margin-bottom:4px}</style></head>\n<body>\n<h1>Новости Ostrel</h1>\n"
    "<h2>Плановые работы</h2>\n<p>Уважаемые абоненты! В ночь с субботы на воскресенье с 02:00 до 04:00 "
    "на сети проводятся плановые работы. Возможны кратковременные перерывы связи.</p>\n"
    "<h2>Новый тариф</h2>\n<p>С первого числа следующего месяца доступен тариф «Домашний 300»: "
    "300 Мбит/с без ограничения трафика.</p>\n</body></html>\n";

std::string DemoCardNamingNews()
{
    std::string card = DemoCard();
    const std::string emptyValue = "<value></value>";
    card.insert(card.rfind(emptyValue) + 7, std::string("http://{{server1}}") + kDemoNewsPath);
    return card;
}

// Stores every request of log as DIR/NNNN-<source>.http, numbered in the
// order the log received them.
void RecordRequestsIn(RequestLog &log, const std::string &dir,
                      std::function<std::string(const RecordedRequest &)> sourceOf)
{
    fs::create_directories(dir);
    // The observer captures copies because it is called long after this function has returned. It
    // runs on a server's thread under the log's mutex, so it must not use the log itself.
    log.SetObserver([dir, sourceOf](const RecordedRequest &request, std::size_t index) {
        char number[32];
        // The index starts at 0 and the files at 1: the first request of server 2 on a fresh log
        // becomes "0001-server2.http". Four digits are a minimum, so request 10000 simply gets
        // five. A file of the same name from an earlier run is overwritten.
        std::snprintf(number, sizeof number, "%04zu-", index + 1);
        std::ofstream out(fs::path(dir) / (number + sourceOf(request) + ".http"), std::ios::binary | std::ios::trunc);
        out << request.raw;
    });
}

int WaitForStopSignal(const sigset_t &signals)
{
    int signal = 0;
    // Needs the signals blocked in every thread; in a thread that left them unblocked, their
    // default action would end the process.
    sigwait(&signals, &signal);
    return signal;
}

} // namespace

// Returns 2 for a wrong command line, 1 when setting up fails, and 0 after help, a printed card or
// a stop signal.
int main(int argc, char **argv)
{
    Settings settings;
    const auto options = Options(settings);
    try {
        ParseCommandLine(argc, argv, options);
    } catch (const UsageError &e) {
        std::cerr << "bvx-fake-provider: " << e.what() << "\n" << UsageText("bvx-fake-provider", options);
        return 2;
    }
    if (settings.help) {
        std::cout << UsageText("bvx-fake-provider", options);
        return 0;
    }
    // Prints the card as a template, with {{server1}} unexpanded in the news variant, because no
    // server has a port yet.
    if (settings.printCard) {
        std::cout << (settings.demoNews ? DemoCardNamingNews() : DemoCard());
        return 0;
    }

    // The server threads inherit this mask, so the signals reach sigwait alone.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Has to come before the service is constructed, since that starts the threads. A signal that
    // arrives during setup stays pending and is taken by sigwait later, so the program still shuts
    // down in order.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // Starts with the default card because the real one may contain the servers' addresses,
        // which exist only once the ports are bound. The loop below then sets the behaviour of
        // each server with the expanded card.
        FakeAccountService service;
        // A card file wins over the news variant of the demo card; the news page itself is served
        // in either case.
        const std::string card = service.ExpandAddresses(!settings.cardFile.empty() ? ReadWholeFile(settings.cardFile)
                                                         : settings.demoNews        ? DemoCardNamingNews()
                                                                                    : DemoCard());
        for (int n = 1; n <= kAccountServers; ++n) {
            const std::string &name = settings.behaviours[n - 1];
            // Hostile names are tried first. A name that is not hostile must be an ordinary
            // behaviour, which the option's check and the default "card" ensure, so the
            // dereference below holds a value.
            if (const auto hostile = HostileNamed(name))
                service.SetBehaviour(n, Answering(HostileReply(*hostile, card, settings.hostile)));
            else
                service.SetBehaviour(n, *AccountBehaviourNamed(name, card));
        }
        if (settings.demoNews) {
            Reply page;
            page.contentType = "text/html; charset=utf-8";
            page.body = kDemoNewsPage;
            service.SetPage(kDemoNewsPath, std::move(page));
        }
        for (const auto &[path, file] : settings.pages) {
            Reply page;
            page.contentType = ContentTypeOf(file);
            // Read once at startup, so later changes to the file are not served; an unreadable
            // file ends the program with status 1.
            page.body = ReadWholeFile(file);
            service.SetPage(path, std::move(page));
        }
        // Set before the ports are published, so the requests of clients that learn the ports from
        // the output are recorded from the first one on.
        if (!settings.recordDir.empty())
            RecordRequestsIn(service.Log(), settings.recordDir,
                             [](const RecordedRequest &request) { return "server" + std::to_string(request.server); });

        // Declared outside the if so that the repository keeps serving until the try block ends.
        std::unique_ptr<FakeRepository> repository;
        std::string ports;
        if (!settings.repoDir.empty()) {
            repository = std::make_unique<FakeRepository>(settings.repoDir);
            for (const auto &[name, fault] : settings.repoFaults) {
                if (const auto hostile = HostileNamed(fault))
                    repository->SetHostile(name, *hostile, settings.hostile);
                else
                    repository->SetFault(name, *FileFaultNamed(fault));
            }
            if (!settings.recordDir.empty())
                RecordRequestsIn(repository->Log(), settings.recordDir,
                                 [](const RecordedRequest &) { return std::string("repository"); });
            ports += "REPOSITORY=" + repository->BaseAddress() + "\n";
        }
        for (int n = 1; n <= kAccountServers; ++n) {
            const std::string server = "SERVER" + std::to_string(n);
            ports += server + "=" + service.Address(n) + "\n";
            ports += server + "_PORT=" + std::to_string(service.Port(n)) + "\n";
        }
        // Comes after the whole setup, because a script takes the appearance of this file as the
        // sign that it may connect.
        if (!settings.portFile.empty())
            WriteFileAtomically(settings.portFile, ports);
        // The flush matters when output goes to a pipe: the process blocks next, and buffered
        // lines would not reach the reader until it exits.
        std::cout << ports << std::flush;

        // Leaving the block after the signal destroys the repository first and then the service,
        // whose servers stop their threads and close their connections.
        WaitForStopSignal(stopSignals);
    } catch (const std::exception &e) {
        std::cerr << "bvx-fake-provider: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
