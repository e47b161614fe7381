/*
 * Rewrites control characters as visible escapes in a single pass, with a flag deciding whether
 * line feeds survive.
 */
#include "common/PlainText.h"

namespace {

bool IsControl(QChar c)
{
    // The two separators are named because their Unicode categories are not Other_Control, though
    // they break lines too.
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString Escaped(const QString &text, bool keepLineFeeds)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (!IsControl(c) || (keepLineFeeds && c == u'\n')) {
            escaped += c;
            continue;
        }
        switch (c.unicode()) {
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

} // namespace

QString EscapedControls(const QString &text)
{
    return Escaped(text, false);
}

QString EscapedControlsButLineFeeds(const QString &text)
{
    return Escaped(text, true);
}
