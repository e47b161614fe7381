#pragma once
// The text rules of the update repository: line splitting, version order,
// addresses, which names a download list may hold, and the trusted comment of
// a release signature.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Lines split at CR, at LF and at the pair CR LF. Breaks belong to no line, a
// final break adds no empty line, and an empty text has no lines. Lines are
// kept exactly as they stand, blanks included.
std::vector<std::string> SplitLines(std::string_view text);

// The first line of rest by the same rules, taken off rest; nullopt when rest
// is empty. Reads a long text line by line without copying it.
std::optional<std::string_view> TakeLine(std::string_view &rest);

// A line of the download list that names no file: empty, or only spaces and
// tabs.
bool IsBlankLine(std::string_view line);

// Ordinal comparison of byte strings: true when a is greater than b, byte by
// byte as unsigned values, a longer text being greater than its own prefix.
bool IsOrdinalGreater(std::string_view a, std::string_view b);

// A repository version counts as newer only against a known installed
// version: false whenever installed is empty.
bool IsNewerThanInstalled(std::string_view server, std::string_view installed);

// The address of a repository resource: base + "/Balvix/update/" + name, with
// "http://" put in front of a base without a scheme and "localhost" for an
// empty host. A base of "https://" keeps its scheme. Base and name are
// otherwise used as they are, unescaped.
std::string ResourceAddress(std::string_view base, std::string_view name);

// A name the download list may hold: not empty, not "." or "..", and without
// "/" or NUL, so that it names one file inside the staging directory.
bool IsPlainFileName(std::string_view name);

// What a release signature's trusted comment says of the signed file:
// exactly "file:NAME version:V", optionally followed by " mode:MMMM", four
// octal digits of permission bits that the installed file gets (never
// setuid, setgid or sticky, and never writable by group or others). V is one
// or more visible characters, without blanks or control characters.
struct TTrustedComment {
    std::string File;
    std::string Version;
    std::optional<unsigned> Mode;
};

// nullopt for anything that is not exactly of that form.
std::optional<TTrustedComment> ParseTrustedComment(std::string_view comment);

// What the signature of a release list says of it: exactly
// "list version:V expires:YYYY-MM-DDTHH:MM:SSZ", V as in a file's comment and
// the time in UTC.
struct TListComment {
    std::string Version;
    std::chrono::sys_seconds Expires;
};

// nullopt for anything that is not exactly of that form or names no real time.
std::optional<TListComment> ParseListComment(std::string_view comment);

// "YYYY-MM-DDTHH:MM:SSZ" and "DD.MM.YYYY" of a UTC time.
std::string IsoUtcTime(std::chrono::sys_seconds time);
std::string RussianDate(std::chrono::sys_seconds time);
// The time IsoUtcTime wrote; nullopt for any other text.
std::optional<std::chrono::sys_seconds> ParseIsoUtcTime(std::string_view text);

// The files of a release list: every name N whose signature N + ".minisig"
// is listed too, in list order. nullopt when some name is neither such a file
// nor the signature of one, so that nothing listed goes unchecked.
std::optional<std::vector<std::string>> ReleaseFiles(const std::vector<std::string> &names);
