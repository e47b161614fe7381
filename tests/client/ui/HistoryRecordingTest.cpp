// The main window records the cards it shows into the balance history: against
// the fake account service on loopback and a real history file in a test
// user's state folder.
#include <QApplication>
#include <QDateTime>
#include <QTest>

#include <filesystem>
#include <memory>

#include "AccountCard.h"
#include "TestEnv.h"
#include "WidgetTestSupport.h"
#include "client/presentation/Presentation.h"
#include "client/ui/Main.h"
#include "platform/BalanceHistory.h"
#include "tools/FakeAccountService.h"

using namespace widgettest;
using platform::TBalanceHistory;
using platform::THistoryEntry;

namespace {

// The tariff's quotes and comma go into the history as they are.
std::string Card(const std::string &balance, const std::string &charge)
{
    return cards::SubscriberCard(balance, charge, "2048001", "Тариф \"Городской, 50\"");
}

std::vector<THistoryEntry> Stored()
{
    return TBalanceHistory::Open(TBalanceHistory::Mode::ReadOnly)->Read();
}

// Waits until the history holds count cards.
bool StoredCount(size_t count)
{
    return WaitFor([count] { return Stored().size() == count; });
}

} // namespace

class HistoryRecordingTest : public QObject {
    Q_OBJECT

    struct Fixture {
        testsupport::TestUser user;
        fake::FakeAccountService service{Card("437.50", "17.50")};
        BoxRecorder boxes;
    };
    std::unique_ptr<Fixture> f;
    std::unique_ptr<TFormMain> form;

    void Serve(const std::string &card)
    {
        for (int n = 1; n <= fake::kAccountServers; ++n)
            f->service.SetBehaviour(n, fake::CardBehaviour(card));
    }
    TFormMain &Start()
    {
        TFormMainParams params = WindowParams();
        params.Tray.TrayHostProbe = [] { return TTrayHost::XEmbed; };
        params.DialUp.DialErrorPause = std::chrono::milliseconds(1);
        form = std::make_unique<TFormMain>(params);
        return *form;
    }
    bool Settle() { return SettleStart(*form); }
    bool Refresh() { return RefreshAndWait(*form); }
    // Every card handed over has been tried, and what the tries said back is
    // delivered to the window.
    bool WritesDone()
    {
        if (!WaitFor([this] { return form->Controller().HistoryWritesPending() == 0; }))
            return false;
        widgettest::DeliverPosted(*form);
        return true;
    }
    bool CardShown(const QString &balance) const
    {
        return Controls(form).LabelDeposit->text() == balance &&
               form->StatusText(0).startsWith(QStringLiteral("Сведения о балансе: обновлено в "));
    }

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init()
    {
        f = std::make_unique<Fixture>();
        WriteUnchangedIni(IniFor([this](int n) { return f->service.Address(n); }));
        StoreUser(StoredUser());
    }
    void cleanup()
    {
        if (form)
            QVERIFY(Settle());
        form.reset();
        f.reset();
    }

    void everyCardShownIsRecordedOnceADayWhileItStaysTheSame()
    {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        Start();
        QVERIFY(Settle());
        QVERIFY(CardShown(QStringLiteral("437.50")));
        QVERIFY(StoredCount(1));
        const THistoryEntry first = Stored().front();
        QVERIFY(first.Utc >= before && first.Utc <= QDateTime::currentSecsSinceEpoch());
        QVERIFY((first == THistoryEntry{first.Utc, 437.5, 17.5, 25, "Тариф \"Городской, 50\""}));

        // The same card again, then another: the recorder works in order, so
        // the second card is in when the third is.
        QVERIFY(Refresh());
        Serve(Card("420.00", "17.50"));
        QVERIFY(Refresh());
        QVERIFY(CardShown(QStringLiteral("420.00")));
        QVERIFY(StoredCount(2));
        QCOMPARE(Stored().back().Balance, 420.0);
        QCOMPARE(Stored().back().DaysLeft, std::optional<int>(24));

        // A card whose balance is no number is shown as it comes, not recorded.
        Serve(Card("n/a", "17.50"));
        QVERIFY(Refresh());
        Serve(Card("400.00", "17.50"));
        QVERIFY(Refresh());
        QVERIFY(StoredCount(3));
        QCOMPARE(Stored().back().Balance, 400.0);
        QVERIFY(f->boxes.Boxes().empty());
    }

    void aDamagedHistoryIsToldOnce()
    {
        const std::filesystem::path file = platform::DefaultHistoryPath();
        std::filesystem::create_directories(file.parent_path());
        testsupport::WriteFile(file, "no database");
        Start();
        QVERIFY(Settle());
        QVERIFY(CardShown(QStringLiteral("437.50")));
        QVERIFY(WaitFor([this] { return !f->boxes.Boxes().empty(); }));
        QCOMPARE(f->boxes.Boxes().size(), size_t(1));
        const TMessageBoxRequest box = f->boxes.Boxes().front();
        QCOMPARE(box.Kind, TMsgKind::Warning);
        QCOMPARE(box.Buttons, TMsgButtons::Ok);
        const QString prefix = QString::fromStdString(file.string()) + ".broken-";
        const qsizetype at = box.Text.indexOf(prefix);
        QVERIFY2(at > 0, qPrintable(box.Text));
        const QString moved = box.Text.mid(at).section(QLatin1Char(','), 0, 0);
        QCOMPARE(box.Text, QStringLiteral("Файл истории баланса Balvix повреждён и не может быть прочитан. Он "
                                          "сохранён под именем %1, история будет вестись заново.")
                               .arg(moved));
        QCOMPARE(box.Text, BrokenHistoryNotice(moved));
        QCOMPARE(testsupport::ReadFile(moved.toStdString()), std::string("no database"));
        QVERIFY(StoredCount(1));

        Serve(Card("420.00", "17.50"));
        QVERIFY(Refresh());
        QVERIFY(StoredCount(2));
        QVERIFY(WritesDone());
        QCOMPARE(f->boxes.Boxes().size(), size_t(1));
    }

    void aHistoryThatCannotBeWrittenCostsNothingButTheHistoryAndIsTriedAgain()
    {
        // The state folder is taken by a file.
        testsupport::WriteFile(platform::DefaultHistoryPath().parent_path(), "x");
        Start();
        QVERIFY(Settle());
        QVERIFY(CardShown(QStringLiteral("437.50")));
        Serve(Card("420.00", "17.50"));
        QVERIFY(Refresh());
        QVERIFY(CardShown(QStringLiteral("420.00")));
        // The folder is freed only once the 420.00 card has been tried: freed
        // earlier, a slow worker would write that card after all.
        QVERIFY(WritesDone());
        QVERIFY(!std::filesystem::is_directory(platform::DefaultHistoryPath().parent_path()));

        // Once the folder can be made, the next card is recorded.
        std::filesystem::remove(platform::DefaultHistoryPath().parent_path());
        Serve(Card("400.00", "17.50"));
        QVERIFY(Refresh());
        QVERIFY(StoredCount(1));
        QCOMPARE(Stored().front().Balance, 400.0);
        QVERIFY(WritesDone());
        QVERIFY(f->boxes.Boxes().empty());
    }
};

QTEST_MAIN(HistoryRecordingTest)

#include "HistoryRecordingTest.moc"
