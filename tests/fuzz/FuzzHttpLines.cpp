// The account answer's line splitter and JoinLines on arbitrary bodies:
// besides crashes and undefined behaviour, it stops when a line holds a
// break or a NUL, when bytes before the first NUL are lost or gained, when
// the count of lines does not follow the breaks, or when joined lines do not
// split back into themselves.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "client/core/Auxiliary.h"
#include "client/core/HttpInet.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    const auto lines = SplitBodyLines(body);

    const std::string_view text = body.substr(0, body.find('\0'));
    std::string kept, joinedByHand;
    for (const auto &line : lines) {
        Require(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                "a line holding a break or NUL");
        kept += line;
        joinedByHand += line + "\n\r";
    }
    std::string expected;
    size_t breaks = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            expected += text[i];
            continue;
        }
        ++breaks;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    Require(kept == expected, "bytes before the first NUL lost or gained");
    const bool tail = !text.empty() && text.back() != '\r' && text.back() != '\n';
    Require(lines.size() == breaks + (tail ? 1 : 0), "as many lines as breaks, and one for the text after the last");

    const std::string joined = JoinLines(lines);
    Require(joined == joinedByHand, "lines not joined each followed by LF CR");
    // Joined lines split back into themselves (empty lines aside: LF CR
    // followed by LF CR reads as LF, CR LF, CR).
    const auto nonEmpty = [](const std::vector<std::string> &all) {
        std::vector<std::string> kept;
        for (const auto &line : all)
            if (!line.empty())
                kept.push_back(line);
        return kept;
    };
    Require(nonEmpty(SplitBodyLines(joined)) == nonEmpty(lines), "joined lines split into other lines");
    return 0;
}
