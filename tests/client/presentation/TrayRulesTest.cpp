// The rules of the tray and its balloons on the desktops the program meets:
// XEmbed trays, StatusNotifierItem hosts, no tray at all, with and without a
// notification server.
#include <gtest/gtest.h>

#include <chrono>

#include "client/presentation/BalloonNotice.h"
#include "client/core/TrayPresence.h"

namespace {

struct ActivationCase {
    TTrayHost host;
    TTrayActivation activation;
    bool shows;
};

class Activations : public testing::TestWithParam<ActivationCase> {};

TEST_P(Activations, ShowTheWindowAsTheTrayClicks)
{
    EXPECT_EQ(ActivationShowsWindow(GetParam().host, GetParam().activation), GetParam().shows);
}

// A single click (Trigger) shows the window under StatusNotifier only; XEmbed waits for the double
// click. For the two activations listed, None answers as XEmbed does. Other shows nothing in
// either row that has it.
INSTANTIATE_TEST_SUITE_P(ByHost, Activations,
                         testing::Values(ActivationCase{TTrayHost::XEmbed, TTrayActivation::Trigger, false},
                                         ActivationCase{TTrayHost::XEmbed, TTrayActivation::DoubleClick, true},
                                         ActivationCase{TTrayHost::XEmbed, TTrayActivation::Other, false},
                                         ActivationCase{TTrayHost::StatusNotifier, TTrayActivation::Trigger, true},
                                         ActivationCase{TTrayHost::StatusNotifier, TTrayActivation::DoubleClick, true},
                                         ActivationCase{TTrayHost::StatusNotifier, TTrayActivation::Other, false},
                                         ActivationCase{TTrayHost::None, TTrayActivation::Trigger, false},
                                         ActivationCase{TTrayHost::None, TTrayActivation::DoubleClick, true}));

TEST(TrayPresence, OnlyAStatusNotifierClickHidesAShownWindow)
{
    // ActivationShowsWindow knows nothing of whether the window is visible and says true for a
    // StatusNotifier click either way. Code that wants a click to toggle the window has to ask
    // this function too, with the current visibility as second argument.
    EXPECT_TRUE(ActivationHidesWindow(TTrayHost::StatusNotifier, true));
    EXPECT_FALSE(ActivationHidesWindow(TTrayHost::StatusNotifier, false));
    for (TTrayHost host : {TTrayHost::XEmbed, TTrayHost::None}) {
        EXPECT_FALSE(ActivationHidesWindow(host, true));
        EXPECT_FALSE(ActivationHidesWindow(host, false));
    }
}

TEST(TrayPresence, WithoutATrayTheWindowIsShownAndKeepsItsTaskbarButton)
{
    // With a tray of either kind the rules belong together: the window may start hidden and
    // minimise to the tray without a taskbar button because the icon can bring it back.
    for (TTrayHost host : {TTrayHost::XEmbed, TTrayHost::StatusNotifier}) {
        EXPECT_FALSE(ShowWindowAtStart(false, host));
        EXPECT_TRUE(ShowWindowAtStart(true, host));
        EXPECT_TRUE(MinimiseToTray(host));
        EXPECT_FALSE(HasTaskbarButton(host));
    }
    // Without a tray the first argument no longer matters. A hidden window would have no icon to
    // return by, so it is shown at start, is not minimised to a tray and keeps its button.
    EXPECT_TRUE(ShowWindowAtStart(false, TTrayHost::None));
    EXPECT_TRUE(ShowWindowAtStart(true, TTrayHost::None));
    EXPECT_FALSE(MinimiseToTray(TTrayHost::None));
    EXPECT_TRUE(HasTaskbarButton(TTrayHost::None));
}

TEST(TrayPresence, BalloonsGoToTheNotificationServerFirst)
{
    // With a notification server the host makes no difference, so even a desktop without a tray
    // gets its balloons.
    for (TTrayHost host : {TTrayHost::None, TTrayHost::XEmbed, TTrayHost::StatusNotifier})
        EXPECT_EQ(RouteBalloon(true, host), TBalloonRoute::Notification);
    EXPECT_EQ(RouteBalloon(false, TTrayHost::XEmbed), TBalloonRoute::Tray);
    EXPECT_EQ(RouteBalloon(false, TTrayHost::StatusNotifier), TBalloonRoute::Tray);
    // Neither a server nor a tray is left to show it, so the balloon is given up and not kept for
    // later.
    EXPECT_EQ(RouteBalloon(false, TTrayHost::None), TBalloonRoute::Dropped);
}

TEST(BalloonNotice, CarriesTheBalloonWithNormalUrgencyAndTheIconOfItsKind)
{
    struct Case {
        TBalloonKind kind;
        const char *icon;
    };
    for (const Case &c : {Case{TBalloonKind::Info, "dialog-information"}, Case{TBalloonKind::Warning, "dialog-warning"},
                          Case{TBalloonKind::Error, "dialog-error"}}) {
        // The title says "Ошибка" in all three rounds while the kind changes, so the icon has to
        // follow the kind and not the text.
        const TBalloonNotice notice = BalloonNotice(QStringLiteral("Balvix - Ошибка"), QStringLiteral("один\n\rдва"),
                                                    c.kind, std::chrono::milliseconds(10000));
        EXPECT_EQ(notice.AppName, QStringLiteral("Balvix"));
        EXPECT_EQ(notice.IconName, QString::fromLatin1(c.icon));
        EXPECT_EQ(notice.Summary, QStringLiteral("Balvix - Ошибка"));
        // The LF CR pair used in the program's own texts becomes a single LF; a CR left over would
        // reach the notification server as part of the body.
        EXPECT_EQ(notice.Body, QStringLiteral("один\nдва"));
        EXPECT_EQ(notice.DesktopEntry, QStringLiteral("net.example.balvix"));
        // In the desktop notification specification 1 is normal urgency. It is expected for errors
        // as well, so they are not raised to critical.
        EXPECT_EQ(notice.Urgency, 1);
        EXPECT_EQ(notice.TimeoutMs, 10000);
    }
}

} // namespace
