#pragma once
// What the notification transport's tests share: waiting while Qt handles
// its events, and an error notice of the client's.
#include <QCoreApplication>
#include <QString>

#include <functional>

#include "WaitHandlingEvents.h"
#include "platform/DesktopBus.h"

namespace e2e {

using testsupport::WaitHandlingEvents;

inline platform::DesktopNotification ErrorNotice(const QString &body)
{
    return {QStringLiteral("Balvix"),
            QStringLiteral("dialog-error"),
            QStringLiteral("Balvix - Ошибка"),
            body,
            QStringLiteral("net.example.balvix"),
            1,
            10000};
}

} // namespace e2e
