#pragma once
// Reading of initialisation files by the rules that installations expect:
// section and key names match without regard to ASCII case, the first match
// wins, blanks around names and values are cut, a value in matching quotes
// loses them, lines starting with ';' are comments, a UTF-8 BOM is skipped,
// and at most 2047 bytes of a value are returned.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

constexpr size_t kIniValueMax = 2047;

// The value of key in section of file, or fallback when the file, the section
// or the key is missing. The file is read afresh on every call.
std::string ReadIniString(const std::filesystem::path &file, std::string_view section, std::string_view key,
                          std::string_view fallback);

// The same lookup in text already read.
std::string ReadIniText(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view fallback);

} // namespace platform
