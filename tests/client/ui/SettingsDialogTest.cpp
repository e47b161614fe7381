// The settings dialog against a real hive and a real autostart folder.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>

#include "TestEnv.h"
#include "WidgetTestSupport.h"
#include "client/ui/Main.h"
#include "client/ui/Settings.h"
#include "client/core/SettingsProc.h"
#include "platform/Autostart.h"
#include "platform/DataProtection.h"
#include "platform/Paths.h"

using namespace widgettest;

namespace {

// Stands in for the main window: remembers the messages posted to it.
// What the dialog told its window after Apply: dialling at start on or off.
struct AppliedLog {
    // One entry per call, in order: an empty list means no notification, which differs from a
    // single false, and a repeated call would show as a second entry.
    std::vector<bool> autodial;
};

// Expected for a bad period; kSecondError is for a missing user name or password. This text is the
// beginning of the other, so tests must compare whole strings.
const QString kFirstError = QStringLiteral("Вы ввели неверные настройки.");
const QString kSecondError = QStringLiteral("Вы ввели неверные настройки. Убедитесь, что все необходимые поля "
                                            "заполнены и в них отсутствуют пробелы.");

// Types text into widget character by character, as a keyboard would (also
// letters outside Latin-1, which QTest::keyClicks cannot type).
void Type(QWidget *widget, const QString &text)
{
    // Goes by UTF-16 units, so a character outside the Basic Multilingual Plane would arrive as
    // two key presses.
    for (const QChar c : text) {
        // Qt's key codes for ASCII letters and digits equal the upper-case character: 'a' gives
        // 0x41, which is Qt::Key_A. For 'Ж' or '-' the code is Key_unknown and only the event's
        // text carries the character.
        const int key = c.isLetterOrNumber() && c.unicode() < 0x80 ? c.toUpper().unicode()
                        : c == u' '                                ? int(Qt::Key_Space)
                                                                   : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        // sendEvent delivers at once, so the events may live on the stack and the field is up to
        // date when Type returns.
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Shows the page of the named field, empties the field and gives it the focus.
QLineEdit *EmptyFocusedField(TFormSettings &d, const QString &field)
{
    // field must be the object name of a line edit in the dialog, because the pointer is used
    // without a check.
    auto *edit = d.findChild<QLineEdit *>(field);
    // The page comes first: a field on a hidden page does not get the focus until that page is
    // shown.
    Controls(d).PageControl1->setCurrentWidget(field == QLatin1String("EditAccountHour") ? Controls(d).TabSheet2
                                                                                         : Controls(d).TabSheet1);
    edit->clear();
    edit->setFocus();
    return edit;
}

bool AutostartEntryExists()
{
    // Looks at the disk on each call, under the name of the running test executable, so it shows
    // what the dialog has written or removed so far.
    return std::filesystem::exists(platform::AutostartEntryPath(platform::ExecutableFileName()));
}

} // namespace

// One dialog serves all the tests, as the program would reopen the same object, so state left in
// it can reach the next test. The user, the box recorder and the log are renewed for each test.
// Tests store settings first, then call Open, then read the settings back from storage instead of
// trusting the widgets.
class SettingsDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TestUser> user;
    // Alive for the whole of each test, so an error box raised by Apply is recorded instead of
    // waiting for a click.
    std::unique_ptr<BoxRecorder> boxes;
    AppliedLog sink;
    std::unique_ptr<TFormSettings> dialog;

    // Opens the dialog through ShowSettingsDialog and runs act while it is
    // open (the dialog is cancelled afterwards if act left it open); returns
    // the dialog's result.
    int Open(const std::function<void(TFormSettings &)> &act)
    {
        // Queued before the dialog is shown, because showing it blocks. The callback keeps its own
        // copy of act and passes on the member dialog, not the widget it receives.
        WhenModal([this, act](QWidget *) { act(*dialog); });
        ShowSettingsDialog(*dialog, nullptr);
        // Read after the dialog has closed: Accepted after a successful Apply, Rejected after a
        // cancel, including the one made for an act that leaves the dialog open.
        return dialog->result();
    }

private slots:
    void initTestCase()
    {
        SetApplicationTitle(QStringLiteral("Balvix - просмотр баланса"));
        // Built before init creates the first test user, so the tests rely on each showing to read
        // the current user's settings anew.
        dialog = std::make_unique<TFormSettings>(InstallDir(), platform::FileProtection());
        // Set once for all tests; init empties the log so that calls from an earlier test are not
        // counted.
        dialog->Applied = [this](bool autodial) { sink.autodial.push_back(autodial); };
    }
    void cleanupTestCase() { dialog.reset(); }
    void init()
    {
        // A new user starts without stored settings, which firstShowingWritesTheDefaults relies
        // on.
        user = std::make_unique<testsupport::TestUser>();
        boxes = std::make_unique<BoxRecorder>();
        sink.autodial.clear();
    }
    void cleanup()
    {
        // Taken down in the reverse order of init.
        boxes.reset();
        user.reset();
    }

    void layout()
    {
        // Measured without opening the dialog, so sizes and positions must already be set by the
        // constructor.
        TFormSettings &d = *dialog;
        QCOMPARE(d.windowTitle(), QStringLiteral("Настройки Balvix"));
        QCOMPARE(d.size(), QSize(416, 247));
        QCOMPARE(Controls(d).PageControl1->geometry(), QRect(0, 0, 414, 209));
        QCOMPARE(Controls(d).PageControl1->tabText(0), QStringLiteral("Основные настройки"));
        QCOMPARE(Controls(d).PageControl1->tabText(1), QStringLiteral("Дополнительно"));
        QCOMPARE(Controls(d).EditLogin->geometry(), QRect(112, 19, 121, 21));
        QCOMPARE(Controls(d).BtnApply->geometry(), QRect(216, 216, 89, 25));
        QCOMPARE(Controls(d).BtnCancel->geometry(), QRect(320, 216, 89, 25));
        QCOMPARE(Controls(d).EditLogin->toolTip(),
                 QStringLiteral("Имя пользователя - выдается провайдером (обычно есть в договоре)"));
        QCOMPARE(Controls(d).cbAutorun->toolTip(), QStringLiteral("Программа будет загружаться вместе с системой."));
        // A default button would be pressed by Enter in a field; enterMovesOnFromTheCredentials
        // needs Enter to move the focus instead.
        QVERIFY(!Controls(d).BtnApply->isDefault() && !Controls(d).BtnApply->autoDefault());
    }

    void firstShowingWritesTheDefaults()
    {
        // Without this check, finding settings after the showing would not prove that the showing
        // wrote them.
        QVERIFY(!SettingsExist());
        // A failed check inside the function returns from the function only. The Cancel click is
        // then skipped and Open closes the dialog.
        const int result = Open([](TFormSettings &d) {
            QCOMPARE(Controls(d).PageControl1->currentIndex(), 0);
            QVERIFY(Controls(d).cbHidePassword->isChecked());
            QCOMPARE(Controls(d).EditPassword->echoMode(), QLineEdit::Password);
            QCOMPARE(Controls(d).EditLogin->text(), QStringLiteral("user"));
            QCOMPARE(Controls(d).EditAccountHour->text(), QStringLiteral("2"));
            QVERIFY(Controls(d).cbAutorun->isChecked() && Controls(d).cbAutoDialUp->isChecked() &&
                    Controls(d).cbHashPassword->isChecked() && Controls(d).cbAllowUpdate->isChecked());
            QVERIFY(!Controls(d).EditPassword->text().isEmpty());
            Controls(d).BtnCancel->click();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        // Written when shown, although the user cancelled.
        QVERIFY(SettingsExist());
        QVERIFY(sink.autodial.empty());
        // The autostart box is ticked by default, yet showing and cancelling must not create the
        // entry.
        QVERIFY(!AutostartEntryExists());
    }

    void showingFillsTheStoredValues()
    {
        // The arguments are dialling at start and the update period. Period 0 must show as "0" and
        // not as an empty field.
        TSettings S = StoredUser(false, 0);
        // Ticked while dialling at start is off, so mixing up the two check boxes would be
        // noticed.
        S.Autorun = true;
        S.Autoupdate = true;
        StoreUser(S);
        Open([](TFormSettings &d) {
            QCOMPARE(Controls(d).EditLogin->text(), QStringLiteral("subscriber1"));
            QCOMPARE(Controls(d).EditPassword->text(), QStringLiteral("secret77"));
            QVERIFY(Controls(d).cbAutorun->isChecked());
            QVERIFY(!Controls(d).cbAutoDialUp->isChecked());
            QVERIFY(Controls(d).cbHashPassword->isChecked());
            QCOMPARE(Controls(d).EditAccountHour->text(), QStringLiteral("0"));
            QVERIFY(Controls(d).cbAllowUpdate->isChecked());
            // Shown in clear until the next opening.
            Controls(d).cbHidePassword->click();
            QCOMPARE(Controls(d).EditPassword->echoMode(), QLineEdit::Normal);
            QCOMPARE(Controls(d).EditPassword->displayText(), QStringLiteral("secret77"));
            Controls(d).cbHidePassword->click();
            QCOMPARE(Controls(d).EditPassword->displayText(), QStringLiteral("********"));
            // The third click leaves the password in clear: hidden, clear, hidden, clear. The
            // second opening can thus prove that showing the dialog hides it again.
            Controls(d).cbHidePassword->click();
            Controls(d).BtnCancel->click();
        });
        // The same dialog object is shown again, so the reset must come from the showing and not
        // from the constructor.
        Open([](TFormSettings &d) {
            QVERIFY(Controls(d).cbHidePassword->isChecked());
            QCOMPARE(Controls(d).EditPassword->echoMode(), QLineEdit::Password);
        });
    }

    void apply_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        // Kept as text because the table also holds input that is not a number.
        QTest::addColumn<QString>("period");
        // An empty error marks a row that must be saved. In rows with an error the two saved
        // columns are not used.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("savedLogin");
        QTest::addColumn<int>("savedPeriod");
        const QString ok;
        QTest::newRow("plain") << "anna"
                               << "pw1"
                               << "5" << ok << "anna" << 5;
        // Only the outer blanks go: "  anna k " is saved as "anna k".
        QTest::newRow("blanks around the user name") << "  anna k "
                                                     << "pw1"
                                                     << "5" << ok << "anna k" << 5;
        QTest::newRow("period 0") << "anna"
                                  << "pw1"
                                  << "0" << ok << "anna" << 0;
        // The largest value that a 32-bit int holds; the row with 2147483648, one higher, must be
        // refused and not wrap round.
        QTest::newRow("period 2^31-1") << "anna"
                                       << "pw1"
                                       << "2147483647" << ok << "anna" << 2147483647;
        QTest::newRow("period with blanks") << "anna"
                                            << "pw1"
                                            << " 7 " << ok << "anna" << 7;
        QTest::newRow("empty period") << "anna"
                                      << "pw1"
                                      << "" << kFirstError << "" << 0;
        QTest::newRow("negative period") << "anna"
                                         << "pw1"
                                         << "-1" << kFirstError << "" << 0;
        QTest::newRow("period 2^31") << "anna"
                                     << "pw1"
                                     << "2147483648" << kFirstError << "" << 0;
        // The text is refused as a whole and not read as 1 up to the first letter.
        QTest::newRow("period not a number") << "anna"
                                             << "pw1"
                                             << "1x" << kFirstError << "" << 0;
        // Three blanks count as a password that was not filled in, although the field is not
        // empty.
        QTest::newRow("password of blanks") << "anna"
                                            << "   "
                                            << "5" << kSecondError << "" << 0;
        QTest::newRow("empty user name") << ""
                                         << "pw1"
                                         << "5" << kSecondError << "" << 0;
        // All three fields are wrong but a single box is expected, which fixes the order: the
        // period is checked before the user name and password.
        QTest::newRow("both faults: the period first") << " "
                                                       << ""
                                                       << "" << kFirstError << "" << 0;
    }
    void apply()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, period);
        QFETCH(QString, error);
        QFETCH(QString, savedLogin);
        QFETCH(int, savedPeriod);
        // Period 2, dialling off and the login subscriber1 differ from what each row enters, so an
        // unwanted save would show.
        StoreUser(StoredUser(false, 2));
        bool openAfterError = false;
        const int result = Open([&](TFormSettings &d) {
            Controls(d).EditLogin->setText(login); // as pasted: not filtered
            Controls(d).EditPassword->setText(password);
            Controls(d).EditAccountHour->setText(period);
            // Ticked in error rows too, to prove that a refused Apply neither writes the autostart
            // entry nor notifies.
            Controls(d).cbAutoDialUp->setChecked(true);
            Controls(d).cbAutorun->setChecked(true);
            Controls(d).BtnApply->click();
            // click() runs the whole Apply before it returns, so this tells whether the dialog
            // survived it. It must be read here, as Open closes the dialog afterwards.
            openAfterError = d.isVisible();
        });
        TSettings S;
        LoadSettings(S, InstallDir(), platform::FileProtection());
        if (error.isEmpty()) {
            QCOMPARE(result, int(QDialog::Accepted));
            QVERIFY(boxes->Boxes().empty());
            QCOMPARE(QString::fromStdString(S.Login), savedLogin);
            // A fixed value is enough, since each row that is saved uses pw1.
            QCOMPARE(S.Password, std::string("pw1"));
            QCOMPARE(S.AccountPeriodUpdate, savedPeriod);
            QVERIFY(S.Autodial && S.Autorun);
            QVERIFY(AutostartEntryExists());
            // Exactly one notification, carrying the ticked state.
            QCOMPARE(sink.autodial, std::vector<bool>{true});
        } else {
            QVERIFY(openAfterError);
            QCOMPARE(boxes->Boxes().size(), size_t(1));
            QCOMPARE(boxes->Boxes()[0].Kind, TMsgKind::Error);
            QCOMPARE(boxes->Boxes()[0].Buttons, TMsgButtons::Ok);
            QCOMPARE(boxes->Boxes()[0].Text, error);
            // Nothing saved, nothing posted.
            QCOMPARE(S.Login, std::string("subscriber1"));
            QCOMPARE(S.AccountPeriodUpdate, 2);
            QVERIFY(!S.Autodial);
            QVERIFY(!AutostartEntryExists());
            QVERIFY(sink.autodial.empty());
        }
    }

    void applySavesEveryChoice_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("all ticked") << true;
        QTest::newRow("all unticked") << false;
    }
    void applySavesEveryChoice()
    {
        QFETCH(bool, on);
        // Dialling starts as the opposite of the wanted value, so it matches at the end only if
        // Apply saved it.
        StoreUser(StoredUser(!on, 2));
        // For the unticked row an entry must exist beforehand; otherwise its absence at the end
        // would not show that Apply removed it.
        if (!on)
            platform::WriteAutostartEntry(platform::ExecutableFileName(), "/opt/balvix/BvxLauncher");
        Open([on](TFormSettings &d) {
            for (QCheckBox *box : {Controls(d).cbAutorun, Controls(d).cbAutoDialUp, Controls(d).cbHashPassword,
                                   Controls(d).cbAllowUpdate})
                box->setChecked(on);
            Controls(d).BtnApply->click();
        });
        TSettings S;
        LoadSettings(S, InstallDir(), platform::FileProtection());
        QCOMPARE(S.Autorun, on);
        QCOMPARE(S.Autodial, on);
        QCOMPARE(S.HashPassword, on);
        QCOMPARE(S.Autoupdate, on);
        QCOMPARE(AutostartEntryExists(), on);
        // Switching off is reported as well: the unticked row expects one false, not an empty log.
        QCOMPARE(sink.autodial, std::vector<bool>{on});
    }

    void autostartRefusedStillSavesAndNotifies()
    {
        StoreUser(StoredUser(false, 2));
        // The autostart folder cannot be made: the entry's write is refused.
        testsupport::WriteFile(user->configHome() / "autostart", "not a folder");
        // Settings and notification must not depend on the autostart entry: its failure costs one
        // error box, while the rest of Apply still takes effect.
        const int result = Open([](TFormSettings &d) {
            Controls(d).cbAutorun->setChecked(true);
            Controls(d).cbAutoDialUp->setChecked(true);
            Controls(d).BtnApply->click();
            QVERIFY(d.isVisible()); // stays open after the error
        });
        // Rejected although the settings were saved, because Apply left the dialog open and Open
        // then cancelled it.
        QCOMPARE(result, int(QDialog::Rejected));
        TSettings S;
        LoadSettings(S, InstallDir(), platform::FileProtection());
        QCOMPARE(S.Autorun, true);
        QCOMPARE(S.Autodial, true);
        QCOMPARE(sink.autodial, std::vector<bool>{true});
        QCOMPARE(boxes->Boxes().size(), size_t(1));
    }

    void cancelSavesNothing()
    {
        StoreUser(StoredUser(false, 2));
        const int result = Open([](TFormSettings &d) {
            // The new values differ from the stored subscriber1 and 2, so the checks below would
            // catch a save.
            Controls(d).EditLogin->setText(QStringLiteral("other"));
            Controls(d).EditAccountHour->setText(QStringLiteral("9"));
            Controls(d).cbAutorun->setChecked(true);
            Controls(d).BtnCancel->click();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        TSettings S;
        LoadSettings(S, InstallDir(), platform::FileProtection());
        QCOMPARE(S.Login, std::string("subscriber1"));
        QCOMPARE(S.AccountPeriodUpdate, 2);
        QVERIFY(!AutostartEntryExists());
        QVERIFY(sink.autodial.empty());
        QVERIFY(boxes->Boxes().empty());
    }

    void keyFilters_data()
    {
        // The field column holds object names, which EmptyFocusedField uses to find the edit and
        // its page.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("user name: letters and digits") << "EditLogin"
                                                       << "Abz09XY"
                                                       << "Abz09XY";
        // Blank, dot, hyphen, underscore, both Cyrillic letters and @ are dropped, which leaves a,
        // b, c, d and 1. A filter that let through letters of other alphabets would fail here.
        QTest::newRow("user name: blanks, punctuation, Cyrillic") << "EditLogin"
                                                                  << "a b.c-d_Жё@1"
                                                                  << "abcd1";
        QTest::newRow("password: letters and digits") << "EditPassword"
                                                      << "Pw9"
                                                      << "Pw9";
        QTest::newRow("password: anything else") << "EditPassword"
                                                 << "p w!Я#"
                                                 << "pw";
        QTest::newRow("period: digits") << "EditAccountHour"
                                        << "120"
                                        << "120";
        // The minus is dropped while typing, so "-1 2a3+" becomes 123; a negative period can reach
        // Apply only by other ways, such as pasting.
        QTest::newRow("period: no sign, letters or blanks") << "EditAccountHour"
                                                            << "-1 2a3+"
                                                            << "123";
    }
    void keyFilters()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        StoreUser(StoredUser());
        Open([&](TFormSettings &d) {
            QLineEdit *edit = EmptyFocusedField(d, field);
            Type(edit, typed);
            QCOMPARE(edit->text(), kept);
            // The filter must let editing keys through. After "abcd1" Backspace leaves "abcd", and
            // chop makes the same change to the expected text.
            QTest::keyClick(edit, Qt::Key_Backspace);
            kept.chop(1);
            QCOMPARE(edit->text(), kept);
        });
    }

    // Alt, Meta or AltGr held: the field would still type the character, so
    // the filter must see it; Ctrl and Ctrl+Shift are shortcuts and type nothing.
    void keyFiltersWithModifiersHeld_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        const int alt = int(Qt::AltModifier);
        QTest::newRow("user name, Alt: punctuation, Cyrillic, blank") << "EditLogin" << alt << "a-Ж b"
                                                                      << "ab";
        // Ctrl is held here too, yet x and 1 are typed, so the filter cannot treat each event with
        // Ctrl as a shortcut. It must still drop @ and ё.
        QTest::newRow("user name, AltGr (Ctrl+Alt)")
            << "EditLogin" << int(Qt::ControlModifier | Qt::AltModifier) << "x@ё1"
            << "x1";
        QTest::newRow("password, Meta") << "EditPassword" << int(Qt::MetaModifier) << "p!Я9"
                                        << "p9";
        QTest::newRow("password, Alt+Shift") << "EditPassword" << int(Qt::AltModifier | Qt::ShiftModifier) << "Q#"
                                             << "Q";
        QTest::newRow("period, Alt") << "EditAccountHour" << alt << "4-x2"
                                     << "42";
        // With Ctrl alone even the permitted letter b must not appear.
        QTest::newRow("user name, Ctrl: shortcuts type nothing") << "EditLogin" << int(Qt::ControlModifier) << "-b"
                                                                 << "";
    }
    void keyFiltersWithModifiersHeld()
    {
        QFETCH(QString, field);
        QFETCH(int, modifiers);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        StoreUser(StoredUser());
        Open([&](TFormSettings &d) {
            QLineEdit *edit = EmptyFocusedField(d, field);
            for (const QChar c : typed) {
                // Key_unknown keeps the key code from matching a shortcut, so the result depends
                // on the text and the modifiers. The press alone inserts the character, so no
                // release is sent.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::KeyboardModifiers(modifiers), QString(c));
                QApplication::sendEvent(edit, &press);
            }
            QCOMPARE(edit->text(), kept);
        });
    }

    void enterMovesOnFromTheCredentials_data()
    {
        QTest::addColumn<QString>("field");
        // Object name of the widget that must have the focus after Enter.
        QTest::addColumn<QString>("next");
        QTest::newRow("user name") << "EditLogin"
                                   << "EditPassword";
        QTest::newRow("password") << "EditPassword"
                                  << "cbHidePassword";
        // Enter has no next field here, but it must not close the dialog or apply the settings
        // either.
        QTest::newRow("period stays") << "EditAccountHour"
                                      << "EditAccountHour";
    }
    void enterMovesOnFromTheCredentials()
    {
        QFETCH(QString, field);
        QFETCH(QString, next);
        StoreUser(StoredUser());
        bool stillOpen = false;
        QString focused;
        Open([&](TFormSettings &d) {
            auto *edit = d.findChild<QLineEdit *>(field);
            Controls(d).PageControl1->setCurrentWidget(
                field == QLatin1String("EditAccountHour") ? Controls(d).TabSheet2 : Controls(d).TabSheet1);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Return);
            // Read while the dialog is open. Without a focused widget the name is empty, so the
            // comparison fails instead of a null pointer being used.
            focused = d.focusWidget() ? d.focusWidget()->objectName() : QString();
            stillOpen = d.isVisible();
        });
        QCOMPARE(focused, next);
        QVERIFY(stillOpen);
        // An empty log shows that Enter did not trigger Apply.
        QVERIFY(sink.autodial.empty());
    }

    void focusStartsOnTheFirstFieldToFill_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("keyLost");
        QTest::addColumn<QString>("focused");
        QTest::newRow("first run") << false << false << "EditLogin";
        QTest::newRow("settings stored") << true << false << "EditLogin";
        // Without the key the stored password cannot be decrypted, so the password is the first
        // field the user has to fill in again.
        QTest::newRow("password unreadable") << true << true << "EditPassword";
    }
    void focusStartsOnTheFirstFieldToFill()
    {
        QFETCH(bool, stored);
        QFETCH(bool, keyLost);
        QFETCH(QString, focused);
        if (stored)
            StoreUser(StoredUser());
        // Comes after StoreUser, which needs the key to protect the password. remove returns false
        // if there was no file, so the check also proves that a key was there to lose.
        if (keyLost)
            QVERIFY(std::filesystem::remove(platform::DefaultProtectionKeyPath()));
        QString seen;
        // Only looks at the focus and leaves the closing to Open.
        Open([&](TFormSettings &d) { seen = d.focusWidget() ? d.focusWidget()->objectName() : QString(); });
        QCOMPARE(seen, focused);
    }

    void pastedTextIsNotFiltered()
    {
        StoreUser(StoredUser());
        Open([](TFormSettings &d) {
            QApplication::clipboard()->setText(QStringLiteral(" Иван 1 "));
            // Emptied first, so the comparison sees only the pasted text.
            Controls(d).EditLogin->clear();
            Controls(d).EditLogin->setFocus();
            // The filter must let Ctrl+V pass. The paste then brings in blanks and Cyrillic
            // letters that typing would drop, which is why Apply has to check the fields itself.
            QTest::keyClick(Controls(d).EditLogin, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(Controls(d).EditLogin->text(), QStringLiteral(" Иван 1 "));
        });
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Tests open and close the dialog many times; without this, closing the last window would ask
    // the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Declared after app, so the test object and the widgets it owns are destroyed while the
    // application still exists.
    SettingsDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SettingsDialogTest.moc"
