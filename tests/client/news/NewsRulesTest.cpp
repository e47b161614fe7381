// Where the news window is put and which news addresses are shown.
#include <gtest/gtest.h>

#include "client/news/NewsRules.h"

namespace {

// Rectangles are given as {x, y, width, height} and expected is the window's top-left corner, all
// in the same coordinates, so a screen that does not start at 0,0 shifts the result too.
struct PlacementCase {
    const char *what;
    QRect screen;
    QRect available;
    // Height taken from the bottom edge alone: the rows with a top, left or right panel expect 0.
    int taskbarHeight;
    QPoint expected;
};

class NewsPlacement : public testing::TestWithParam<PlacementCase> {};

// The expected points below are worked out from this size, so a change here means recalculating
// every row that is not clamped to 0.
const QSize kWindow(798, 600);

TEST_P(NewsPlacement, BottomRightCornerOfTheAvailableArea)
{
    const PlacementCase &c = GetParam();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TaskbarHeight(c.screen, c.available), c.taskbarHeight);
    // With bottom and right panels the available area is 1300x720, so the corner is 1300 - 798 =
    // 502 and 720 - 600 = 120. On the second screen x is 1920 + 1280 - 798 = 2402.
    const QPoint at = NewsWindowPosition(c.screen, c.available, kWindow);
    EXPECT_EQ(at, c.expected);
    // Wherever it goes, the window covers no panel when the screen has room for it.
    const QRect placed(at, kWindow);
    // isValid() turns down the default rectangle of the row without a known available area; there
    // the position comes from the screen, 1024 - 798 = 226 and 768 - 600 = 168.
    const auto fits = [](const QRect &area) {
        return area.isValid() && area.width() >= kWindow.width() && area.height() >= kWindow.height();
    };
    // Skipped for the 800x600 screen with a top panel: its available area is 576 high, less than
    // the window's 600, so the window has to cover the panel and is expected at y = 0.
    if (fits(c.available)) {
        EXPECT_TRUE(c.available.contains(placed));
    }
    if (fits(c.screen)) {
        EXPECT_TRUE(c.screen.contains(placed));
    } else {
        // On 640x480 the plain subtraction gives -158 and -120. The expected corner is held at
        // 0,0, so the window runs over the right and bottom edges instead.
        EXPECT_TRUE(c.screen.contains(placed.topLeft()));
    }
}

// Tests are named by index, since gtest allows just letters, digits and underscores in these
// names; the readable description reaches a failure through SCOPED_TRACE.
INSTANTIATE_TEST_SUITE_P(
    Panels, NewsPlacement,
    testing::Values(
        // Window placed at screen width - 798, screen height - 600 - panel height.
        PlacementCase{"no panel: on the bottom edge", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0, {1122, 480}},
        PlacementCase{"bottom panel: just above it", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 40, {1122, 440}},
        PlacementCase{"top panel: on the bottom edge", {0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 0, {1122, 480}},
        PlacementCase{"left panel: on the right edge", {0, 0, 1920, 1080}, {64, 0, 1856, 1080}, 0, {1122, 480}},
        PlacementCase{"right panel: left of it", {0, 0, 1920, 1080}, {0, 0, 1856, 1080}, 0, {1058, 480}},
        PlacementCase{"bottom and right panels", {0, 0, 1366, 768}, {0, 0, 1300, 720}, 48, {502, 120}},
        PlacementCase{"second screen to the right", {1920, 0, 1280, 1024}, {1920, 0, 1280, 992}, 32, {2402, 392}},
        PlacementCase{"screen exactly the window's size", {0, 0, 798, 600}, {0, 0, 798, 600}, 0, {0, 0}},
        PlacementCase{"small screen: top-left stays on it", {0, 0, 640, 480}, {0, 0, 640, 480}, 0, {0, 0}},
        PlacementCase{"small screen with a top panel", {0, 0, 800, 600}, {0, 24, 800, 576}, 0, {2, 0}},
        PlacementCase{"no available area known", {0, 0, 1024, 768}, {}, 0, {226, 168}}),
    [](const testing::TestParamInfo<PlacementCase> &info) { return "case" + std::to_string(info.index); });

// Both strings are UTF-8, as some rows hold Cyrillic hosts and paths.
struct AddressCase {
    const char *address;
    const char *shownAs; // nullptr: refused
};

class NewsAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(NewsAddress, OnlyWebPagesAreShown)
{
    const AddressCase &c = GetParam();
    QString reason;
    const QUrl url = NewsUrl(QString::fromUtf8(c.address), &reason);
    if (c.shownAs) {
        // toString() gives the readable form, so a blank or Cyrillic letters are compared
        // unescaped. The host comes out in lower case while the path keeps its case:
        // Example.NET/News becomes example.net/News.
        EXPECT_EQ(url.toString().toStdString(), c.shownAs) << c.address;
        EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    } else {
        // A refusal has two signs that must come together, an empty URL and a filled reason; an
        // accepted address leaves the reason empty.
        EXPECT_TRUE(url.isEmpty()) << c.address << " -> " << url.toString().toStdString();
        EXPECT_FALSE(reason.isEmpty()) << c.address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, NewsAddress,
    testing::Values(AddressCase{"http://news.example.net/today.html", "http://news.example.net/today.html"},
                    AddressCase{"https://example.net/n?id=7&l=ru#top", "https://example.net/n?id=7&l=ru#top"},
                    AddressCase{"HTTP://Example.NET/News", "http://example.net/News"},
                    AddressCase{"  http://127.0.0.1:8080/news  \r\n", "http://127.0.0.1:8080/news"},
                    AddressCase{"http://пример.рф/новости", "http://пример.рф/новости"},
                    AddressCase{"http://example.net/a b", "http://example.net/a b"}, AddressCase{"", nullptr},
                    AddressCase{"   ", nullptr}, AddressCase{"file:///etc/passwd", nullptr},
                    AddressCase{"FILE:///home/user/.config", nullptr}, AddressCase{"javascript:alert(1)", nullptr},
                    AddressCase{"data:text/html,<script>alert(1)</script>", nullptr},
                    AddressCase{"ftp://example.net/news.txt", nullptr}, AddressCase{"about:blank", nullptr},
                    AddressCase{"view-source:http://example.net/", nullptr},
                    AddressCase{"mailto:support@example.net", nullptr},
                    AddressCase{"//example.net/today.html", nullptr}, AddressCase{"http:today.html", nullptr},
                    AddressCase{"http://", nullptr}, AddressCase{"https:///path", nullptr}));

// Cards give news addresses as people type them: without a scheme they are
// web addresses, as the web-site menu items take them; a path stays a local
// file and a name that looks like an FTP server stays FTP, both refused.
INSTANTIATE_TEST_SUITE_P(
    WithoutScheme, NewsAddress,
    testing::Values(AddressCase{"news.provider.example/x.html", "http://news.provider.example/x.html"},
                    AddressCase{" news.example.net/today.html?id=7 ", "http://news.example.net/today.html?id=7"},
                    AddressCase{"news.example.net:8080/a", "http://news.example.net:8080/a"},
                    AddressCase{"127.0.0.1:8080/news", "http://127.0.0.1:8080/news"},
                    AddressCase{"localhost", "http://localhost"},
                    AddressCase{"пример.рф/новости", "http://пример.рф/новости"}, AddressCase{"/etc/passwd", nullptr},
                    AddressCase{"ftp.example.net/news.txt", nullptr},
                    AddressCase{"news.example.net:notaport/x", nullptr}));

} // namespace
