#pragma once
// A balloon message as a desktop notification: who sends it, with which icon
// and urgency, and how long it is meant to stay.
#include <QString>

#include <chrono>

#include "client/presentation/Presentation.h"

struct TBalloonNotice {
    QString AppName;
    QString IconName; // an icon of the desktop's theme, after the balloon's kind
    QString Summary;
    QString Body;
    QString DesktopEntry;
    // Normal for every kind: a low one is not popped up by some desktops, a
    // critical one stays until dismissed on others.
    unsigned char Urgency = 1;
    int TimeoutMs = 0;
    bool operator==(const TBalloonNotice &) const = default;
};

// The notification that carries the balloon title/text of this kind for shown.
TBalloonNotice BalloonNotice(const QString &title, const QString &text, TBalloonKind kind,
                             std::chrono::milliseconds shown);
