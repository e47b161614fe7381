#pragma once
// Values an account service (or anyone on its plain-HTTP path) can send in a
// card's texts, and what each output form of the programs makes of each: in
// every form a value is text of that form's language and nothing more.
#include <string>
#include <vector>

namespace hostile {

struct Value {
    const char *what;
    std::string value; // as the card carries it
    // Plain lines, the history table and the tray hint: controls as escapes.
    std::string escaped;
    // Waybar's Pango markup, and a notification body where the server reads
    // markup (there a line feed stays one: a body has lines of its own).
    std::string markup;
    std::string body;
    // The CSV cell before RFC 4180 quoting: never a formula, controls as escapes.
    std::string csv;
    // The balance in Polybar's line: nothing but a number.
    std::string polybar;
};

inline std::string Repeated(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

inline const std::vector<Value> &Values()
{
    static const std::vector<Value> values = {
        {"Polybar action", "%{A1:touch /tmp/x:}150%{A}", "%{A1:touch /tmp/x:}150%{A}", "%{A1:touch /tmp/x:}150%{A}",
         "%{A1:touch /tmp/x:}150%{A}", "%{A1:touch /tmp/x:}150%{A}", "—"},
        {"Polybar colour reset", "%{F-}", "%{F-}", "%{F-}", "%{F-}", "%{F-}", "—"},
        {"spreadsheet formula", "=cmd|' /C calc'!A0", "=cmd|' /C calc'!A0", "=cmd|' /C calc'!A0", "=cmd|' /C calc'!A0",
         "'=cmd|' /C calc'!A0", "—"},
        {"markup", "<b>x</b>", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;", "&lt;b&gt;x&lt;/b&gt;", "<b>x</b>", "—"},
        {"entity", "&amp;", "&amp;", "&amp;amp;", "&amp;amp;", "&amp;", "—"},
        {"line feed", "150\nState: idle", "150\\nState: idle", "150\\nState: idle", "150\nState: idle",
         "150\\nState: idle", "—"},
        {"C1 CSI", "\u009b31m", "\\u009b31m", "\\u009b31m", "\\u009b31m", "\\u009b31m", "—"},
        {"4 KiB", Repeated("я", 2048), Repeated("я", 2048), Repeated("я", 2048), Repeated("я", 2048),
         Repeated("я", 2048), "—"},
    };
    return values;
}

} // namespace hostile
