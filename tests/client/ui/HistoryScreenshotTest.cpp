// The balance history window on a real X server (Xvfb), light and dark: the
// pixels the server holds show the theme's background, and the balance line,
// the top-ups and the forecast in colours that follow the theme.
// BVX_SCREENSHOT_DIR, when set, receives the two pictures
// (history-light.png, history-dark.png).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "WidgetTestSupport.h"
#include "XServer.h"
#include "client/ui/FormStyle.h"
#include "client/ui/HistoryWindow.h"

using namespace widgettest;
using platform::THistoryEntry;

namespace {

constexpr std::int64_t kDay = 86400;
// 17 December 2026, noon UTC.
constexpr std::int64_t kNow = 1797508800;

// Three cards a day for 80 days at 12.50 a day, with two top-ups of 500.
std::vector<THistoryEntry> SampleHistory()
{
    std::vector<THistoryEntry> entries;
    double balance = 420;
    for (int day = 80; day >= 1; --day) {
        if (day == 55 || day == 20)
            balance += 500;
        for (int hour : {9, 15, 21}) {
            const int daysLeft = int(balance / 12.5);
            entries.push_back({kNow - day * kDay + (hour - 12) * 3600, balance, 12.5, daysLeft, "Домашний 100"});
        }
        balance -= 12.5;
    }
    return entries;
}

THistoryWindowParams Params()
{
    THistoryWindowParams params;
    params.Source = {[](std::optional<std::int64_t>) { return SampleHistory(); }, [] {}};
    params.Now = [] { return kNow; };
    params.Zone = QTimeZone::utc();
    return params;
}

// How many pixels of the image lie within a small distance of colour.
int PixelsNear(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                24)
                ++count;
        }
    return count;
}

struct Picture {
    QImage Chart; // the chart as the X server holds it
    TChartColours Colours;
};

// Shows the window under palette and takes the chart from the X server once
// the line is there; saves the whole window as name when asked to.
Picture Take(const QPalette &palette, const QString &name)
{
    QApplication::setPalette(palette);
    THistoryWindow window(Params());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !WaitFor([&] { return !window.Busy(); }))
        throw std::runtime_error("the history window did not come up");
    Picture picture{{}, ChartColours(window.ChartView()->palette())};
    QScreen *screen = window.screen();
    const QPoint origin = window.ChartView()->mapTo(&window, QPoint(0, 0));
    const QSize size = window.ChartView()->size();
    auto grab = [&] {
        picture.Chart = screen->grabWindow(window.winId(), origin.x(), origin.y(), size.width(), size.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
        return PixelsNear(picture.Chart, picture.Colours.Line) > 100;
    };
    if (!WaitFor(grab))
        throw std::runtime_error("the balance line never reached the X server");
    if (const char *dir = std::getenv("BVX_SCREENSHOT_DIR"); dir && *dir)
        screen->grabWindow(window.winId()).save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
    return picture;
}

} // namespace

class HistoryScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheLightAndTheDarkTheme()
    {
        const QPalette light = QApplication::style()->standardPalette();
        const Picture day = Take(light, QStringLiteral("history-light.png"));
        const Picture night = Take(DarkPalette(), QStringLiteral("history-dark.png"));
        QApplication::setPalette(light);

        for (const Picture *picture : {&day, &night}) {
            // The background fills the chart; the line, the top-ups and the
            // forecast are drawn in the theme's colours.
            QCOMPARE(picture->Chart.pixelColor(2, 2), picture->Colours.Background);
            QVERIFY(PixelsNear(picture->Chart, picture->Colours.Line) > 100);
            QVERIFY(PixelsNear(picture->Chart, picture->Colours.TopUp) > 20);
            QVERIFY(PixelsNear(picture->Chart, picture->Colours.Forecast) > 20);
        }
        QVERIFY(day.Colours.Background.lightness() > 160);
        QVERIFY(night.Colours.Background.lightness() < 80);
        QVERIFY(day.Colours.Line != night.Colours.Line);
        QVERIFY(day.Colours.Forecast != night.Colours.Forecast);
        // Each theme's line is its own: the light one is not drawn on the dark.
        QCOMPARE(PixelsNear(night.Chart, day.Colours.Line), 0);
        QVERIFY(ContrastRatio(night.Colours.Line, night.Colours.Background) >= 4.5);
        QVERIFY(ContrastRatio(day.Colours.Line, day.Colours.Background) >= 4.5);
    }
};

int main(int argc, char **argv)
{
    testsupport::XServer x;
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    HistoryScreenshotTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HistoryScreenshotTest.moc"
