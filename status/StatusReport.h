#pragma once
// How balvix-status prints the client's published status (the properties of
// org.balvix.Client1, by name): plain lines for people, JSON for scripts, and
// one module's worth for a status bar (Waybar's JSON, Polybar's line).
#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>

#include "common/PlainText.h"

// The properties in the order they are printed.
const QStringList &StatusPropertyNames();

// A client that misbehaves must not flood a bar or a script: each property's
// text is kept to this many bytes of UTF-8.
constexpr qsizetype kMaxPropertyBytes = 4096;
// status with every text cut to kMaxPropertyBytes, at a character boundary.
QVariantMap BoundedStatus(const QVariantMap &status);
// Every format but JSON shows the values with their control characters
// written as escapes (EscapedControls); JSON has escapes of its own.

// document as compact JSON with the control characters JSON leaves as they
// are (DEL, C1, the line and paragraph separators) written as "\u" escapes
// too: the same values to a reader, nothing a terminal acts on.
QByteArray CompactJson(const QJsonDocument &document);

// "Name: value" lines, one per property, booleans as true/false.
QString PlainReport(const QVariantMap &status);
// One JSON object holding every property, LowBalance as a boolean.
QByteArray JsonReport(const QVariantMap &status);

// The short text of a bar: the balance and the days left, or "—" without a card.
QString BarText(const QVariantMap &status);
// The bar's tooltip: the card as the window labels it, the forecast, the last
// update (in local time), the connection and what the refresh is doing.
QString BarTooltip(const QVariantMap &status, const QTimeZone &zone);
// The bar's classes: "low" while the balance warning holds, "failed" after a
// failed refresh.
QStringList BarClasses(const QVariantMap &status);

// A Waybar custom module's line: {"text", "tooltip", "class", "alt"}. Text
// and tooltip are Pango markup there, so the card's texts are escaped.
QByteArray WaybarReport(const QVariantMap &status, const QTimeZone &zone);
// A Polybar script module's line: the balance and the days left, each only
// when it reads as a number of the card (else "—"), coloured when a class
// holds. Polybar reads "%{" as a format tag (some run commands on a click) and
// has no escape for it: no other text of the card goes into the line.
QString PolybarReport(const QVariantMap &status);
