// How the forms look on the desktop they find: every fixed text (and the
// longest texts of the status bar) whole within its control, with the narrow
// face the forms are laid out for and without it; and readable labels under
// a dark theme.
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <memory>

#include "TestEnv.h"
#include "WidgetTestSupport.h"
#include "client/ui/FormStyle.h"
#include "client/ui/Main.h"
#include "client/presentation/Presentation.h"
#include "client/ui/Settings.h"

using namespace widgettest;

namespace {

// Where a control's text must fit, measured as the style draws it.
QString Overflow(const QWidget &control, const QString &text)
{
    const QFontMetrics metrics = control.fontMetrics();
    int needed = metrics.horizontalAdvance(text);
    int room = control.contentsRect().width();
    const QStyle *style = control.style();
    if (qobject_cast<const QCheckBox *>(&control)) {
        needed += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &control) +
                  style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &control);
    } else if (const auto *button = qobject_cast<const QPushButton *>(&control)) {
        needed += 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &control);
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 4;
        room = control.width();
    }
    if (needed <= room)
        return {};
    return QStringLiteral("%1 \"%2\": %3 px in %4 px\n").arg(control.objectName(), text).arg(needed).arg(room);
}

QString Overflows(const QWidget &form)
{
    QString found;
    for (const QLabel *label : form.findChildren<QLabel *>())
        if (!label->text().isEmpty())
            found += Overflow(*label, label->text());
    for (const QAbstractButton *button : form.findChildren<QAbstractButton *>())
        if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QPushButton *>(button))
            found += Overflow(*button, button->text());
    return found;
}

// Each label's text against what it is drawn on.
QString Unreadable(const QWidget &form)
{
    QString found;
    for (const QLabel *label : form.findChildren<QLabel *>()) {
        const QColor text = label->palette().color(label->foregroundRole());
        const QColor ground = label->window()->palette().color(QPalette::Window);
        const double ratio = ContrastRatio(text, ground);
        if (ratio < 4.5)
            found += QStringLiteral("%1: %2 on %3, %4\n")
                         .arg(label->objectName(), text.name(), ground.name())
                         .arg(ratio, 0, 'f', 2);
    }
    return found;
}

} // namespace

class FormLookTest : public QObject {
    Q_OBJECT

    struct Fixture {
        testsupport::TestUser user;
        BoxRecorder boxes;
    };

    static TFormMainParams WindowParams()
    {
        TFormMainParams p = widgettest::WindowParams();
        p.Tray.TrayHostProbe = [] { return TTrayHost::XEmbed; };
        // No account query leaves the test.
        p.AccountThreadStarter = [](std::function<void()>) {};
        return p;
    }

    // The main window of a stored user, shown so that its status bar is laid out.
    static std::unique_ptr<TFormMain> MainWindow()
    {
        StoreUser(StoredUser());
        auto form = std::make_unique<TFormMain>(WindowParams());
        form->show();
        QCoreApplication::processEvents();
        return form;
    }

private slots:
    // Closing a dialog while no window is shown must not end the test.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void theNarrowFaceIsThereAsThisRunExpects()
    {
        const bool expected = qEnvironmentVariableIntValue("BVX_EXPECT_CONDENSED") == 1;
        QCOMPARE(QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Condensed")), expected);
    }

    void everyFixedTextFitsItsControl()
    {
        Fixture f;
        const auto main = MainWindow();
        TFormSettings settings(InstallDir(), platform::FileProtection());
        QString found = Overflows(*main) + Overflows(settings);
        QCOMPARE(found, QString());

        // The longest texts the two panels of the status bar show.
        auto *panel0 = main->findChild<QLabel *>(QStringLiteral("StatusPanel0"));
        auto *panel1 = main->findChild<QLabel *>(QStringLiteral("StatusPanel1"));
        QVERIFY(panel0 && panel1);
        QStringList balance{RefreshingPanel(), AccountShown(TAccountData{}, QTime(23, 59, 59)).Panel};
        for (int code : {ACC_BAD_FORMAT, ACC_BAD_LOGIN, ACC_NO_SERVER})
            balance << AccountFailure(code).Panel;
        for (const QString &text : balance)
            found += Overflow(*panel0, text);
        for (const TInternetReport &report :
             {DialingReport(), ConnectedReport(), DialErrorReport(kCreationFailed, QStringLiteral("none")),
              DialErrorReport(kLinkDropped, QString()), DialErrorReport(-2147483647 - 1, QString())})
            found += Overflow(*panel1, report.Panel);
        QCOMPARE(found, QString());
    }

    // The window is laid out when first shown, which may be long after a card
    // and a link state arrived: what they show must not shrink the form.
    void dataShownBeforeTheFirstShowingKeepsTheFormFont()
    {
        Fixture f;
        const double laidOutFor = MainWindow()->font().pointSizeF();
        StoreUser(StoredUser());
        TFormMain form(WindowParams());
        TAccountData card;
        card.FIO = "Константинопольская-Преображенская Анастасия Вениаминовна";
        card.Rate = "Безлимитный домашний плюс ночное ускорение до 500 Мбит/с";
        card.Deposit = "-123456789.50";
        card.Days = "0";
        card.UID = "10045271004527";
        form.ShowCard(AccountShown(card, QTime::currentTime()));
        form.SetStatusText(1, ConnectedReport().Panel);
        form.show();
        QCoreApplication::processEvents();
        QCOMPARE(form.font().pointSizeF(), laidOutFor);
    }

    void labelsAreReadableOnADarkTheme()
    {
        const QPalette before = QApplication::palette();
        QApplication::setPalette(DarkPalette());
        QString found;
        {
            Fixture f;
            const auto main = MainWindow();
            TFormSettings settings(InstallDir(), platform::FileProtection());
            found = Unreadable(*main) + Unreadable(settings);
        }
        QApplication::setPalette(before);
        QCOMPARE(found, QString());
    }

    void warningsStayDarkRedOnALightTheme()
    {
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
        QCOMPARE(WarningColour(light), QColor(0x80, 0, 0));
        QVERIFY(ContrastRatio(WarningColour(DarkPalette()), QColor(0x35, 0x35, 0x35)) >= 4.5);
        QCOMPARE(qRound(ContrastRatio(Qt::black, Qt::white)), 21);
    }
};

QTEST_MAIN(FormLookTest)

#include "FormLookTest.moc"
