// The real message boxes behind the seam: caption, icon, buttons in Russian,
// and what Esc and each button return.
#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include "WidgetTestSupport.h"
#include "client/ui/MessageBoxes.h"

// Checks ShowMessageBox in two ways: against a real QMessageBox that is answered while it is open,
// and through a BoxRecorder that supplies the answer instead. The data-driven tests go through
// Show, which arranges the inspection and the answer before it makes the blocking call. Caption
// and button texts depend on initTestCase, which sets the application title and installs Qt's
// Russian translation before the first test. The metatype declarations let the enums travel
// through the QtTest data tables.
Q_DECLARE_METATYPE(TMsgKind)
Q_DECLARE_METATYPE(TMsgButtons)
Q_DECLARE_METATYPE(TMsgResult)

using namespace widgettest;

class MessageBoxTest : public QObject {
    Q_OBJECT

    // Shows a real box, lets act answer it, and returns the result; what the
    // box looked like goes into the out parameters.
    TMsgResult Show(TMsgKind kind, TMsgButtons buttons, const std::function<void(QMessageBox &)> &act,
                    QString *caption = nullptr, QMessageBox::Icon *icon = nullptr, QStringList *texts = nullptr)
    {
        // Must come before ShowMessageBox, which does not return until the box is answered.
        // Capturing by reference works because the locals live until that call is over.
        WhenModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            // A modal widget of another type is left alone: act does not run and the out
            // parameters keep the caller's values.
            if (!box)
                return;
            if (caption)
                *caption = box->windowTitle();
            if (icon)
                *icon = box->icon();
            if (texts)
                for (QAbstractButton *button : box->buttons())
                    *texts << button->text();
            act(*box);
        });
        return ShowMessageBox(QStringLiteral("Текст"), kind, buttons);
    }

private slots:
    void initTestCase()
    {
        SetApplicationTitle(QStringLiteral("Balvix - просмотр баланса"));
        // installTranslator does not take ownership, so qApp is the parent that keeps the
        // translator alive after this method.
        auto *russian = new QTranslator(qApp);
        // If loading fails, the method returns here and QtTest runs none of the tests, as the
        // Russian button texts could not match.
        QVERIFY(russian->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QApplication::installTranslator(russian);
    }

    void lookOfTheBox_data()
    {
        QTest::addColumn<TMsgKind>("kind");
        QTest::addColumn<TMsgButtons>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("information, OK") << TMsgKind::Information << TMsgButtons::Ok << int(QMessageBox::Information)
                                         << QStringList{QStringLiteral("OK")};
        QTest::newRow("error, OK") << TMsgKind::Error << TMsgButtons::Ok << int(QMessageBox::Critical)
                                   << QStringList{QStringLiteral("OK")};
        QTest::newRow("confirmation, OK and Cancel")
            << TMsgKind::Confirmation << TMsgButtons::OkCancel << int(QMessageBox::Question)
            << QStringList{QStringLiteral("OK"), QStringLiteral("Отмена")};
        // The ampersand marks the shortcut letter and is part of text(), so the expected strings
        // must contain it.
        QTest::newRow("warning, Yes and No") << TMsgKind::Warning << TMsgButtons::YesNo << int(QMessageBox::Warning)
                                             << QStringList{QStringLiteral("&Да"), QStringLiteral("&Нет")};
    }
    void lookOfTheBox()
    {
        QFETCH(TMsgKind, kind);
        QFETCH(TMsgButtons, buttons);
        QFETCH(int, icon);
        QFETCH(QStringList, texts);
        QString caption;
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        QStringList shownTexts;
        // The click only closes the box; its result is dropped here because answers() checks the
        // results.
        Show(
            kind, buttons, [](QMessageBox &box) { box.buttons().first()->click(); }, &caption, &shownIcon, &shownTexts);
        QCOMPARE(caption, QStringLiteral("Balvix - просмотр баланса"));
        QCOMPARE(int(shownIcon), icon);
        // Both lists are sorted, so the test fixes which buttons exist but not their order.
        shownTexts.sort();
        texts.sort();
        QCOMPARE(shownTexts, texts);
    }

    void answers_data()
    {
        QTest::addColumn<TMsgButtons>("buttons");
        // 0 means that the button with the given text is clicked; any other value is a key sent to
        // the box, and the button column is then ignored.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("button");
        QTest::addColumn<TMsgResult>("result");
        QTest::newRow("OK box, OK") << TMsgButtons::Ok << 0 << "OK" << TMsgResult::Ok;
        // With a single button, Esc counts as that button, so the result is Ok and not Cancel.
        QTest::newRow("OK box, Esc") << TMsgButtons::Ok << int(Qt::Key_Escape) << "" << TMsgResult::Ok;
        QTest::newRow("OK/Cancel, OK") << TMsgButtons::OkCancel << 0 << "OK" << TMsgResult::Ok;
        QTest::newRow("OK/Cancel, Cancel") << TMsgButtons::OkCancel << 0 << "Отмена" << TMsgResult::Cancel;
        QTest::newRow("OK/Cancel, Esc") << TMsgButtons::OkCancel << int(Qt::Key_Escape) << "" << TMsgResult::Cancel;
        QTest::newRow("OK/Cancel, Enter") << TMsgButtons::OkCancel << int(Qt::Key_Return) << "" << TMsgResult::Ok;
        QTest::newRow("Yes/No, Yes") << TMsgButtons::YesNo << 0 << "&Да" << TMsgResult::Yes;
        QTest::newRow("Yes/No, No") << TMsgButtons::YesNo << 0 << "&Нет" << TMsgResult::No;
        QTest::newRow("Yes/No, Esc") << TMsgButtons::YesNo << int(Qt::Key_Escape) << "" << TMsgResult::No;
    }
    void answers()
    {
        QFETCH(TMsgButtons, buttons);
        QFETCH(int, key);
        QFETCH(QString, button);
        QFETCH(TMsgResult, result);
        const TMsgResult answer = Show(TMsgKind::Confirmation, buttons, [&](QMessageBox &box) {
            if (key) {
                QTest::keyClick(&box, Qt::Key(key));
                return;
            }
            // The whole text must match, ampersand included: "&Да" finds the Yes button, "Да"
            // would click nothing.
            for (QAbstractButton *b : box.buttons())
                if (b->text() == button)
                    b->click();
        });
        QCOMPARE(answer, result);
    }

    void testsCanAnswerWithoutABox()
    {
        BoxRecorder boxes;
        // The answer must be in place before ShowMessageBox asks for it.
        boxes.Answer(TMsgResult::No);
        QCOMPARE(ShowMessageBox(QStringLiteral("Вопрос?"), TMsgKind::Warning, TMsgButtons::YesNo), TMsgResult::No);
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QCOMPARE(boxes.Boxes()[0].Caption, QStringLiteral("Balvix - просмотр баланса"));
        QCOMPARE(boxes.Boxes()[0].Text, QStringLiteral("Вопрос?"));
        QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget *w) { return w->isVisible(); }));
    }
};

// Creates the QApplication before the test object runs, so qApp is valid in initTestCase.
QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"
