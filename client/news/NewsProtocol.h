#pragma once
// What the client and the balvix-news program say to each other over the
// program's standard input and output. Each message is one line ending in LF.
//
//   client -> program: an http or https address, fully percent-encoded (so it
//                      holds no blank and no line break); the first one opens
//                      the window, later ones only change its address.
//   program -> client: "shown <address>" once the window is up with its page,
//                      "address <address>" for every later address taken.
//
// The program ends when its window is closed (status 0) or when its input
// ends, so that a news window never outlives the client.
#include <QByteArray>
#include <QUrl>

// The line that hands address to the program.
QByteArray NewsAddressLine(const QUrl &address);

struct TNewsReply {
    enum class Kind { Unknown, Shown, Address };
    Kind kind = Kind::Unknown;
    QUrl address;
};

// The lines the program answers with.
QByteArray NewsShownLine(const QUrl &address);
QByteArray NewsAddressTakenLine(const QUrl &address);
// One line of the program's answers, with or without its LF.
TNewsReply ParseNewsReply(const QByteArray &line);

// Longest line either side accepts; a longer one is dropped.
constexpr qsizetype kNewsLineLimit = 64 * 1024;
