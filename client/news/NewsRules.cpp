#include "client/news/NewsRules.h"

#include <algorithm>

int TaskbarHeight(const QRect &screen, const QRect &available)
{
    if (!available.isValid())
        return 0;
    return std::max(0, screen.bottom() - available.bottom());
}

QPoint NewsWindowPosition(const QRect &screen, const QRect &available, const QSize &window)
{
    const QRect area = available.isValid() ? available : screen;
    int left = area.x() + area.width() - window.width();
    int top = screen.y() + screen.height() - window.height() - TaskbarHeight(screen, area);
    // Clear of panels at the top and the left...
    left = std::max(left, area.left());
    top = std::max(top, area.top());
    // ...but never off the screen, even if a panel must then be covered;
    // only a window larger than the screen hangs over its right and bottom edges.
    left = std::max(std::min(left, screen.x() + screen.width() - window.width()), screen.left());
    top = std::max(std::min(top, screen.y() + screen.height() - window.height()), screen.top());
    return {left, top};
}

QUrl NewsUrl(const QString &address, QString *reason)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return QUrl();
    };
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return refuse(QStringLiteral("the address is empty"));
    // Read as the web-site menu items read theirs: an address without a
    // scheme is a web address ("news.example.net/today.html" is http), a
    // path a local file, which is refused below like any other scheme.
    const QUrl url = QUrl::fromUserInput(trimmed);
    if (!url.isValid())
        return refuse(QStringLiteral("the address is not a valid URL"));
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return refuse(QStringLiteral("the scheme \"%1\" is not http or https").arg(scheme));
    if (url.host().isEmpty())
        return refuse(QStringLiteral("the address has no host"));
    return url;
}

bool MayNavigateTo(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
