/*
 * Builds and parses the one-line messages. Both reply builders take the encoded address and its LF
 * from NewsAddressLine, and ParseNewsReply tells replies apart by the same prefixes.
 */
#include "client/news/NewsProtocol.h"

namespace {

constexpr QByteArrayView kShown = "shown ";
constexpr QByteArrayView kAddress = "address ";

} // namespace

QByteArray NewsAddressLine(const QUrl &address)
{
    return address.toEncoded(QUrl::FullyEncoded) + '\n';
}

QByteArray NewsShownLine(const QUrl &address)
{
    return kShown.toByteArray() + NewsAddressLine(address);
}

QByteArray NewsAddressTakenLine(const QUrl &address)
{
    return kAddress.toByteArray() + NewsAddressLine(address);
}

TNewsReply ParseNewsReply(const QByteArray &line)
{
    const QByteArray text = line.endsWith('\n') ? line.chopped(1) : line;
    // A line with neither prefix keeps Kind::Unknown and an empty address.
    TNewsReply reply;
    if (text.startsWith(kShown)) {
        reply.kind = TNewsReply::Kind::Shown;
        // A malformed address still sets the kind but leaves the URL invalid.
        reply.address = QUrl::fromEncoded(text.mid(kShown.size()), QUrl::StrictMode);
    } else if (text.startsWith(kAddress)) {
        reply.kind = TNewsReply::Kind::Address;
        reply.address = QUrl::fromEncoded(text.mid(kAddress.size()), QUrl::StrictMode);
    }
    return reply;
}
