#include "client/presentation/BalloonNotice.h"

#include "bvx/Version.h"
#include "common/PlainText.h"

namespace {

QString IconName(TBalloonKind kind)
{
    switch (kind) {
    case TBalloonKind::Warning:
        return QStringLiteral("dialog-warning");
    case TBalloonKind::Error:
        return QStringLiteral("dialog-error");
    case TBalloonKind::Info:
        break;
    }
    return QStringLiteral("dialog-information");
}

} // namespace

TBalloonNotice BalloonNotice(const QString &title, const QString &text, TBalloonKind kind,
                             std::chrono::milliseconds shown)
{
    TBalloonNotice notice;
    notice.AppName = QStringLiteral("Balvix");
    notice.IconName = IconName(kind);
    notice.Summary = title;
    // Lines of the program's texts end in LF CR; a notification breaks at LF.
    // Any other control character (of a configured telephone, say) is an escape.
    notice.Body = EscapedControlsButLineFeeds(QString(text).replace(QStringLiteral("\n\r"), QStringLiteral("\n")));
    notice.DesktopEntry = QString::fromUtf8(bvx::kAppId.data(), qsizetype(bvx::kAppId.size()));
    notice.Urgency = 1;
    notice.TimeoutMs = int(shown.count());
    return notice;
}
