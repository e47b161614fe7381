#pragma once
// What the fuzz targets share: an input cut into parts, and a contract check
// that stops the run with a message when it does not hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace fuzz {

// Parts of one input are separated by a line "@@" (LF "@@" LF), so that seed
// files are written by hand: "section\n@@\nkey\n@@\n[section]\nkey=value".
constexpr std::string_view kPartSeparator = "\n@@\n";

inline std::vector<std::string_view> Parts(const uint8_t *data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> parts;
    for (size_t at; (at = rest.find(kPartSeparator)) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + kPartSeparator.size());
    }
    parts.push_back(rest);
    return parts;
}

inline void Require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "contract broken: %s\n", what);
        std::abort();
    }
}

} // namespace fuzz
