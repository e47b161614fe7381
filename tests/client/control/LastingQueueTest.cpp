// A window's lasting queue: a task posted from any thread runs later on the
// window's thread, and nothing posted to a window that is gone ever runs.
#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

#include "client/control/LastingQueue.h"

class LastingQueueTest : public QObject {
    Q_OBJECT

private slots:
    void taskFromAWorkerRunsLaterOnTheWindowsThread()
    {
        QObject window;
        TUiQueue *queue = LastingQueue(&window);
        QCOMPARE(LastingQueue(&window), queue);
        int runs = 0;
        QThread *ranOn = nullptr;
        std::thread worker([&] {
            queue->Post([&] {
                ++runs;
                ranOn = QThread::currentThread();
            });
        });
        worker.join();
        QCOMPARE(runs, 0);
        QVERIFY(QTest::qWaitFor([&] { return runs == 1; }));
        QCOMPARE(ranOn, window.thread());
    }

    void nothingPostedToAWindowThatIsGoneRuns()
    {
        int dropped = 0;
        auto window = std::make_unique<QObject>();
        TUiQueue *queue = LastingQueue(window.get());
        queue->Post([&] { ++dropped; }); // queued while the window lives
        window.reset();
        queue->Post([&] { ++dropped; }); // posted after it went

        // A window made now (perhaps where the old one lay) has a queue of its
        // own; once its task has run, every earlier one would have run too.
        auto next = std::make_unique<QObject>();
        bool nextRan = false;
        LastingQueue(next.get())->Post([&] { nextRan = true; });
        QVERIFY(QTest::qWaitFor([&] { return nextRan; }));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(dropped, 0);
    }
};

QTEST_MAIN(LastingQueueTest)
#include "LastingQueueTest.moc"
