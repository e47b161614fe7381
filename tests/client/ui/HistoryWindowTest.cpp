// The balance history window in process: what it reads for each span, the
// question before clearing, the chart's hover texts, its one window at a time
// from both menus, work that ends after the window has gone, and the
// history file itself.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "TestEnv.h"
#include "WidgetTestSupport.h"
#include "client/presentation/HistoryChart.h"
#include "client/ui/HistoryWindow.h"
#include "client/ui/Main.h"

using namespace widgettest;
using platform::THistoryEntry;

namespace {

constexpr std::int64_t kDay = 86400;
// 17 December 2026, noon UTC.
constexpr std::int64_t kNow = 1797508800;

// A history in memory that remembers what the window asked of it.
struct History {
    // Reads run on a worker while the test reads the same vectors from its own thread, so the
    // source's functions and the two getters below take this lock.
    std::mutex mutex;
    // Oldest first, as moment, balance, daily charge, days left and tariff: 500 at 10 a day gives
    // 50 days. The ages of 120, 20, 10 and 1 days are chosen so that 30 and 90 days find three
    // entries, and a year or no limit finds four.
    std::vector<THistoryEntry> entries{{kNow - 120 * kDay, 900, 10.0, 90, "Домашний"},
                                       {kNow - 20 * kDay, 350, 10.0, 35, "Домашний"},
                                       {kNow - 10 * kDay, 250, 10.0, 25, "Домашний"},
                                       {kNow - kDay, 500, 10.0, 50, "Домашний"}};
    // One element for each read, in order; an empty optional is a read without a start, that is,
    // of the whole history.
    std::vector<std::optional<std::int64_t>> reads;
    int clears = 0;
    std::string failure; // a read throws this when set

    // Both functions capture this, so the History has to outlive the window and any worker still
    // reading. The tests declare it before the window for that reason.
    THistorySource Source()
    {
        return {[this](std::optional<std::int64_t> since) {
                    std::lock_guard lock(mutex);
                    // Noted before the failure is thrown, so a failed read counts as a read too.
                    reads.push_back(since);
                    if (!failure.empty())
                        throw std::runtime_error(failure);
                    std::vector<THistoryEntry> found;
                    // The start is inclusive: an entry exactly at since is found.
                    for (const THistoryEntry &entry : entries)
                        if (!since || entry.Utc >= *since)
                            found.push_back(entry);
                    return found;
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++clears;
                    entries.clear();
                }};
    }
    std::vector<std::optional<std::int64_t>> Reads()
    {
        std::lock_guard lock(mutex);
        return reads;
    }
    int Clears()
    {
        std::lock_guard lock(mutex);
        return clears;
    }
};

// Fixes the clock at kNow and the zone at UTC. The expected starts, hover dates and forecast would
// otherwise depend on the day and the machine the test runs on.
THistoryWindowParams Params(History &history)
{
    THistoryWindowParams params;
    params.Source = history.Source();
    params.Now = [] { return kNow; };
    params.Zone = QTimeZone::utc();
    return params;
}

// The window, shown, once its first read has been shown.
std::unique_ptr<THistoryWindow> Opened(THistoryWindowParams params)
{
    auto window = std::make_unique<THistoryWindow>(std::move(params));
    // The unique_ptr owns the window; if closing deleted it as well, it would be freed twice.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    // A read that never ends throws here rather than letting the caller compare an empty chart.
    if (!WaitFor([&] { return !window->Busy(); }))
        throw std::runtime_error("the first read never came back");
    return window;
}

// The moments of the cards in the chart's own order, so a comparison checks the filtering and the
// order at once.
std::vector<std::int64_t> Shown(const THistoryWindow &window)
{
    std::vector<std::int64_t> moments;
    for (const TChartCard &card : window.ChartView()->Chart().Cards)
        moments.push_back(card.At.Utc);
    return moments;
}

} // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT

private slots:
    void opensOnNinetyDaysWithTheForecast()
    {
        History history;
        const auto window = Opened(Params(history));
        QCOMPARE(window->windowTitle(), QStringLiteral("Balvix - история баланса"));
        // Comparing the whole vector also proves that opening made a single read. Its start is 90
        // days before kNow, which leaves out the entry of 120 days ago.
        QCOMPARE(history.Reads(), (std::vector<std::optional<std::int64_t>>{kNow - 90 * kDay}));
        QCOMPARE(Shown(*window), (std::vector<std::int64_t>{kNow - 20 * kDay, kNow - 10 * kDay, kNow - kDay}));
        // The last card: 50 days from 16 December.
        QCOMPARE(window->Note(), QStringLiteral("Прогноз: деньги на счету закончатся 04.02.2027"));
        QVERIFY(Find<QRadioButton>(*window, "rbRange1")->isChecked());
        QCOMPARE(Find<QRadioButton>(*window, "rbRange1")->text(), QStringLiteral("90 дней"));
        QCOMPARE(Find<QPushButton>(*window, "BtnClearHistory")->text(), QStringLiteral("Очистить историю"));
    }

    // Index 1, the 90 days, has no row: it is the span the window opens on, and the test above
    // covers it.
    void eachSpanReadsFromItsOwnStart_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("since"); // -1: everything
        QTest::addColumn<int>("cards");
        QTest::newRow("30 дней") << 0 << qint64(kNow - 30 * kDay) << 3;
        QTest::newRow("год") << 2 << qint64(kNow - 365 * kDay) << 4;
        QTest::newRow("вся история") << 3 << qint64(-1) << 4;
    }

    void eachSpanReadsFromItsOwnStart()
    {
        QFETCH(int, index);
        QFETCH(qint64, since);
        QFETCH(int, cards);
        History history;
        const auto window = Opened(Params(history));
        Find<QRadioButton>(*window, qPrintable(QStringLiteral("rbRange%1").arg(index)))->click();
        QVERIFY(WaitFor([&] { return !window->Busy(); }));
        const std::vector<std::optional<std::int64_t>> reads = history.Reads();
        // One read from opening and one from the click. Spans are read anew from the source, not
        // cut out of the cards already shown.
        QCOMPARE(reads.size(), size_t(2));
        QCOMPARE(reads.back(), since < 0 ? std::nullopt : std::optional<std::int64_t>(since));
        QCOMPARE(int(Shown(*window).size()), cards);
        // The number in the button's name is also the index into kHistoryRanges, so the two orders
        // have to stay the same.
        QCOMPARE(window->Range(), kHistoryRanges[size_t(index)]);
    }

    void clearsOnlyAfterYes_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void clearsOnlyAfterYes()
    {
        QFETCH(bool, yes);
        History history;
        BoxRecorder boxes;
        const auto window = Opened(Params(history));
        // Queued before the click, because the question is put and answered while the click is
        // handled.
        boxes.Answer(yes ? TMsgResult::Yes : TMsgResult::No);
        Find<QPushButton>(*window, "BtnClearHistory")->click();
        QVERIFY(WaitFor([&] { return !window->Busy(); }));
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QCOMPARE(boxes.Boxes()[0].Text, ClearHistoryQuestion());
        QCOMPARE(int(boxes.Boxes()[0].Buttons), int(TMsgButtons::YesNo));
        QCOMPARE(history.Clears(), yes ? 1 : 0);
        QCOMPARE(Shown(*window).empty(), yes);
        QCOMPARE(window->Note() == HistoryEmptyText(), yes);
        // After Yes the window reads again, which is how the chart becomes empty and the note
        // changes. After No there is just the read from opening, and the four expectations above
        // stay as they were.
        QCOMPARE(history.Reads().size(), size_t(yes ? 2 : 1));
    }

    void aFailedReadIsSaidUnderTheChart()
    {
        History history;
        // Set before the window exists, so no worker can be reading the string while it changes.
        history.failure = "история занята";
        const auto window = Opened(Params(history));
        QCOMPARE(window->Note(), QStringLiteral("Не удалось прочитать историю: история занята"));
        QVERIFY(Shown(*window).empty());
    }

    void hoveringACardShowsItsDateAndBalance()
    {
        History history;
        const auto window = Opened(Params(history));
        const THistoryChartView &view = *window->ChartView();
        const TChartCard &card = view.Chart().Cards.back();
        // Place gives the position of the card's point in the view's coordinates, so the test
        // follows the layout instead of fixing pixels.
        const QPoint on = view.Place(card.At).toPoint();
        QCOMPARE(view.HoverTextAt(on), QStringLiteral("16.12.2026 12:00\nОстаток на счету: 500.00"));
        // Three pixels across and two down, about 3.6 away, still counts as on the card; the
        // middle of the top edge in the next check does not.
        QCOMPARE(view.HoverTextAt(on + QPoint(3, 2)), card.Hover);
        QCOMPARE(view.HoverTextAt(QPoint(view.width() / 2, 1)), QString());
    }

    void anOlderReadThatEndsLateIsNotShown()
    {
        // The first read waits until the span has changed and its read is shown.
        History history;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::vector<std::thread> workers;
        THistoryWindowParams params = Params(history);
        // A copy taken before Read is replaced. The new Read calls it; going through params.Source
        // instead would call itself.
        const THistorySource real = params.Source;
        params.Source.Read = [real, released](std::optional<std::int64_t> since) {
            if (since) // the 90 days the window opened on
                released.wait();
            return real.Read(since);
        };
        // The threads are kept so that they can be joined below. A std::thread destroyed while
        // still joinable ends the program.
        params.StartWorker = [&workers](std::function<void()> work) { workers.emplace_back(std::move(work)); };
        THistoryWindow window(params);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        // Everything has no start, so this read passes the wait and finishes first, although it
        // was asked for later.
        window.SetRange(THistoryRange::Everything);
        QVERIFY(WaitFor([&] { return !Shown(window).empty(); }));
        QCOMPARE(Shown(window).size(), size_t(4));
        release.set_value();
        for (std::thread &worker : workers)
            worker.join();
        // With the workers joined, the late result may still be queued for the window. Waiting for
        // Busy to end gives it its turn, so the next check would see three cards instead of four
        // if it had been shown.
        QVERIFY(WaitFor([&] { return !window.Busy(); }));
        QCOMPARE(Shown(window).size(), size_t(4));
        QCOMPARE(window.Range(), THistoryRange::Everything);
    }

    void aReadThatEndsAfterTheWindowClosedIsDropped()
    {
        History history;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::thread worker;
        // Shows at the end that the read really ran after the window had gone; without it the test
        // would also pass if the worker had done nothing.
        std::atomic<bool> read{false};
        THistoryWindowParams params = Params(history);
        const THistorySource real = params.Source;
        params.Source.Read = [real, released, &read](std::optional<std::int64_t> since) {
            released.wait();
            read = true;
            return real.Read(since);
        };
        params.StartWorker = [&worker](std::function<void()> work) { worker = std::thread(std::move(work)); };
        // Allocated without an owner: closing is expected to delete it, and the QPointer turning
        // null is the sign that it did. The read is released only after that.
        QPointer<THistoryWindow> window = new THistoryWindow(params);
        int shown = 0;
        connect(window, &THistoryWindow::Shown, [&shown] { ++shown; });
        window->show();
        QVERIFY(window->close());
        QVERIFY(WaitFor([&] { return window.isNull(); }));
        release.set_value();
        worker.join();
        QVERIFY(read);
        // Whatever the worker posted has had its turn.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(shown, 0);
    }

    void showsAndClearsTheHistoryFile()
    {
        testsupport::TempDir dir;
        const std::filesystem::path file = dir.path() / "history.sqlite";
        History cards;
        {
            // The inner scope closes the store before the window opens the same file through
            // StoredHistory.
            auto store = platform::TBalanceHistory::Open(platform::TBalanceHistory::Mode::Write, file);
            for (const THistoryEntry &entry : cards.entries)
                store->Record(entry);
        }
        // A damaged history moved aside before: it holds the cards as well.
        const std::filesystem::path copy = dir.path() / "history.sqlite.broken-20261201T101010Z";
        testsupport::WriteFile(copy, "Домашний");
        BoxRecorder boxes;
        THistoryWindowParams params = Params(cards);
        // Replaces the source in memory; from here cards serves only as the list of entries that
        // were written to the file.
        params.Source = StoredHistory(file);
        const auto window = Opened(params);
        QCOMPARE(Shown(*window), (std::vector<std::int64_t>{kNow - 20 * kDay, kNow - 10 * kDay, kNow - kDay}));

        boxes.Answer(TMsgResult::Yes);
        Find<QPushButton>(*window, "BtnClearHistory")->click();
        QVERIFY(WaitFor([&] { return !window->Busy(); }));
        QVERIFY(Shown(*window).empty());
        QCOMPARE(window->Note(), HistoryEmptyText());
        // Read through a new connection, so this checks the file and not what the window
        // remembers.
        QVERIFY(platform::TBalanceHistory::Open(platform::TBalanceHistory::Mode::ReadOnly, file)->Read().empty());
        QVERIFY(!std::filesystem::exists(copy));
    }

    void bothMenusOpenOneWindowThatGoesWhenClosed()
    {
        testsupport::TestUser user;
        BoxRecorder boxes;
        History history;
        StoreUser(StoredUser());
        TFormMainParams p = WindowParams();
        p.Tray.TrayHostProbe = [] { return TTrayHost::XEmbed; };
        // Starts no thread, so the account query of the start never runs and no server is needed.
        p.AccountThreadStarter = [](std::function<void()>) {};
        p.History = Params(history);
        TFormMain form(p);
        QVERIFY(!form.HistoryDialog());

        auto *inMenu = Find<QAction>(form, "NHistory");
        QCOMPARE(inMenu->text(), QStringLiteral("История баланса"));
        // One action sits in both menus, so its text and its handler cannot differ between them.
        QVERIFY(Controls(form).N1->actions().contains(inMenu));
        QVERIFY(Controls(form).PopupMenu1->actions().contains(inMenu));
        inMenu->trigger();
        QPointer<THistoryWindow> first = form.HistoryDialog();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        // Triggered as found in the tray menu, while the window is open: the existing window has
        // to be used again, not a second one made.
        Controls(form).PopupMenu1->actions()[Controls(form).PopupMenu1->actions().indexOf(inMenu)]->trigger();
        QCOMPARE(form.HistoryDialog(), first.data());
        QVERIFY(WaitFor([&] { return !first->Busy(); }));

        QTest::keyClick(first.data(), Qt::Key_Escape);
        // Closing deletes this window, and the form's own pointer has to become null with it;
        // otherwise the next trigger would use a deleted window.
        QVERIFY(WaitFor([&] { return first.isNull(); }));
        QVERIFY(!form.HistoryDialog());
        inMenu->trigger();
        QVERIFY(form.HistoryDialog());
        // The last read uses the local history, so it is waited for before the locals go.
        QVERIFY(WaitFor([&] { return !form.HistoryDialog()->Busy(); }));
    }
};

// The test class is declared in this source file, so the moc output is included after it rather
// than built on its own.
QTEST_MAIN(HistoryWindowTest)
#include "HistoryWindowTest.moc"
