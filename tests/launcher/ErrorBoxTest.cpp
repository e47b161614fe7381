// The launcher's error box: shown with the system's text while a display is
// there, and not at all without one.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "TestEnv.h"
#include "launcher/ErrorBox.h"

class ErrorBoxTest : public QObject {
    Q_OBJECT

    struct Seen {
        bool shown = false;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    // Answers the next modal box by closing it, remembering what it said.
    static void AnswerNextBox(Seen &seen)
    {
        QTimer::singleShot(0, [&seen] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = {true, box->windowTitle(), box->text(), box->icon()};
            box->accept();
        });
    }

private slots:
    void showsTheSystemTextWithADisplay()
    {
        testsupport::ScopedEnv env;
        env.set("DISPLAY", ":0"); // drawn by the offscreen platform all the same
        Seen seen;
        AnswerNextBox(seen);
        ShowErrorBox("Нет свободного места на устройстве");
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("BvxLauncher"));
        QCOMPARE(seen.text, QStringLiteral("Нет свободного места на устройстве"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }

    void waylandCountsAsADisplay()
    {
        testsupport::ScopedEnv env;
        env.unset("DISPLAY");
        env.set("WAYLAND_DISPLAY", "wayland-0");
        QVERIFY(HasDisplay());
    }

    void showsNothingWithoutADisplay()
    {
        testsupport::ScopedEnv env;
        env.unset("DISPLAY");
        env.set("WAYLAND_DISPLAY", "");
        QVERIFY(!HasDisplay());
        Seen seen;
        AnswerNextBox(seen);
        ShowErrorBox("No space left on device");
        QCoreApplication::processEvents(); // the answer finds no box
        QVERIFY(!seen.shown);
    }
};

QTEST_MAIN(ErrorBoxTest)
#include "ErrorBoxTest.moc"
