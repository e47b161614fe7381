#pragma once
// The main window of a stored subscriber, started against the fake account
// service, with the news window beside it as the program has it, its news
// program being the one given.
#include <QString>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "NewsTestSupport.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "WidgetTestSupport.h"
#include "client/ui/Main.h"
#include "client/ui/NewsWindow.h"
#include "tools/FakeAccountService.h"

class MainWindowNews {
public:
    // Every server answers with a card naming newsAddress (see ServeNews).
    // The news program has shownWait to show its window: by default more
    // than a slow start takes on a busy machine.
    MainWindowNews(const QString &newsAddress, const QString &newsProgram,
                   std::chrono::milliseconds shownWait = testsupport::kPatience)
        : newsProgram_(newsProgram.toStdString()), shownWait_(shownWait)
    {
        ServeNews(newsAddress);
        widgettest::WriteUnchangedIni(widgettest::IniFor([this](int n) { return service.Address(n); }));
        widgettest::StoreUser(widgettest::StoredUser(false, 0));
    }
    ~MainWindowNews() { main.reset(); }

    // The start-up of the window asks for the card; it comes once events run.
    TFormMain &Start()
    {
        TFormMainParams params = widgettest::WindowParams();
        params.News.Program = newsProgram_;
        params.News.ShownWait = shownWait_;
        main = std::make_unique<TFormMain>(params);
        return *main;
    }
    // The main window's news window (after Start).
    TNewsWindow &News() { return main->News(); }
    // From now on every server answers with a card naming this news address
    // ({{server1}} in it becomes the first server's address).
    void ServeNews(const QString &address)
    {
        const QByteArray card = CardNamingNews(address);
        for (int n = 1; n <= fake::kAccountServers; ++n)
            service.SetBehaviour(n, fake::CardBehaviour(service.ExpandAddresses(card.toStdString())));
    }
    QString Address(const std::string &path) { return QString::fromStdString("http://" + service.Address(1) + path); }
    int RequestsFor(const std::string &path)
    {
        const auto all = service.Log().All();
        return int(std::count_if(all.begin(), all.end(), [&](const auto &r) { return r.target == path; }));
    }
    // The card of the latest refresh is on show.
    bool CardShown() const
    {
        return main && main->StatusText(0).startsWith(QStringLiteral("Сведения о балансе: обновлено в "));
    }

    testsupport::TestUser user;
    fake::FakeAccountService service;
    widgettest::BoxRecorder boxes;
    std::unique_ptr<TFormMain> main;

private:
    std::string newsProgram_;
    std::chrono::milliseconds shownWait_;
};
