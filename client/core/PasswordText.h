#pragma once
// The text form of a stored password, which the hive may still hold as a
// REG_SZ "Password": a length character, then groups of four characters that
// carry three bytes each, as in XXencoding. It is read, never written.
#include <optional>
#include <string>
#include <string_view>

// The password the text holds: the empty text for an empty value; nullopt
// when the text does not follow the form (a character outside the alphabet
// where one is read, or fewer characters than announced). Characters after
// the announced groups are ignored.
std::optional<std::string> DecodeTextPassword(std::string_view text);
