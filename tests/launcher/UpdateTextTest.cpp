// The text rules of the update client: version order, line splitting,
// addresses and the names a download list may hold.
#include <gtest/gtest.h>

#include "launcher/UpdateText.h"

namespace {

using Lines = std::vector<std::string>;

// One row of the version table. The fields stand in the order installed, server, while
// IsNewerThanInstalled takes the server's text first, so a new row must keep to the field order
// here.
struct VersionCase {
    std::string installed;
    std::string server;
    bool newer;
};

TEST(UpdateText, VersionsCompareAsBytesAgainstAKnownInstalledVersion)
{
    // The row with 1.0.\xD0\x91 installed is the one that tells signed from unsigned bytes. At the
    // first difference 0xD0 is 208 and '9' is 57, so the server is not newer; read as a signed
    // char, 0xD0 would be -48 and the answer would flip.
    const VersionCase cases[] = {
        {"1.0.2", "1.0.3", true},
        {"1.0.2", "1.0.2", false},
        {"1.0.2", "1.0.10", false}, // '1' < '2' at the first difference
        {"1.0.2", "1.0.2 ", true},  // longer, with the installed text as its prefix
        {"1.0.2", "1.0", false},    // a prefix of the installed text
        {"1.0.2", "1.0.1", false},
        {"1.0.2", "2", true},
        {"1.0.2", "", false},
        {"1.0.2", "1.0.2\xD0\x91", true}, // bytes above 127 are large, not negative
        {"1.0.\xD0\x91", "1.0.9", false},
        {"", "9.9.9", false}, // nothing installed: never newer
        {"", "", false},
        {"a", "B", false}, // no case folding: 'B' < 'a'
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsNewerThanInstalled(c.server, c.installed), c.newer)
            << "installed \"" << c.installed << "\" server \"" << c.server << "\"";
}

TEST(UpdateText, LinesSplitAtCrLfAndTheirPair)
{
    // A break ends a line instead of separating two, so a final break adds no empty line and an
    // empty text has no lines at all. CR LF is taken as one break: "a\nb\rc\r\nd" gives four
    // lines, not five. The last row passes its length of 5, since a plain literal would end at its
    // NUL and leave only "a".
    const std::pair<std::string, Lines> cases[] = {
        {"", {}},
        {"1.0.3", {"1.0.3"}},
        {"1.0.3\r\n", {"1.0.3"}},
        {"1.0.3\n", {"1.0.3"}},
        {"1.0.3\r", {"1.0.3"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}}, // LF then CR are two breaks
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {" 1.0.3 \t\r\n", {" 1.0.3 \t"}}, // blanks are kept
        {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto &[text, lines] : cases)
        EXPECT_EQ(SplitLines(text), lines) << testing::PrintToString(text);
}

TEST(UpdateText, AddressesKeepSchemePortAndPath)
{
    // The scheme is matched in any case but written in small letters, and a base without one gets
    // http. What stands before the first colon or slash after the scheme is the host, and an empty
    // host becomes localhost: "/mirror" has none, so localhost goes in front and the path stays.
    // The fixed folder and the file's name are then appended as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"update.example.net", "http://update.example.net/Balvix/update/bvx.vers"},
        {"http://update.example.net", "http://update.example.net/Balvix/update/bvx.vers"},
        {"HTTP://update.example.net", "http://update.example.net/Balvix/update/bvx.vers"},
        {"update.example.net:8080", "http://update.example.net:8080/Balvix/update/bvx.vers"},
        {"http://10.0.0.5:8080/mirror/v2", "http://10.0.0.5:8080/mirror/v2/Balvix/update/bvx.vers"},
        {"10.0.0.5/mirror/", "http://10.0.0.5/mirror//Balvix/update/bvx.vers"}, // nothing removed
        {"", "http://localhost/Balvix/update/bvx.vers"},
        {"http://", "http://localhost/Balvix/update/bvx.vers"},
        {":8080", "http://localhost:8080/Balvix/update/bvx.vers"},
        {"/mirror", "http://localhost/mirror/Balvix/update/bvx.vers"},
        // https stays https: curl checks the server's certificate.
        {"https://update.example.net", "https://update.example.net/Balvix/update/bvx.vers"},
        {"HTTPS://update.example.net:8443/m", "https://update.example.net:8443/m/Balvix/update/bvx.vers"},
        {"https://", "https://localhost/Balvix/update/bvx.vers"},
        {"httpsupdate.example.net", "http://httpsupdate.example.net/Balvix/update/bvx.vers"}, // a host name
    };
    for (const auto &[base, address] : cases)
        EXPECT_EQ(ResourceAddress(base, "bvx.vers"), address) << "base \"" << base << "\"";
}

TEST(UpdateText, NamesGoIntoTheAddressUnescaped)
{
    // Escaping would have turned the blank into %20, the plus into %2B and the percent sign into
    // %25. The client's test builds on this rule: there a listed name with a blank makes its
    // request fail.
    EXPECT_EQ(ResourceAddress("h", "my file+%41.bin"), "http://h/Balvix/update/my file+%41.bin");
}

TEST(UpdateText, OnlyPlainFileNamesMayBeListed)
{
    // A listed name becomes both part of an address and a file name in the staging directory, so a
    // slash anywhere rejects it. Among names made of dots only "." and ".." are special; "..." is
    // an ordinary file. The NUL row needs its explicit length of 7, and such a name must fail
    // because a C file function would stop at the NUL and see "Bal".
    const std::pair<std::string, bool> cases[] = {
        {"Balvix", true},
        {"libpondial.so", true},
        {"Balvix.minisig", true},
        {".hidden", true},
        {"...", true},
        {"name with blanks", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../Balvix", false},
        {"sub/Balvix", false},
        {"/etc/passwd", false},
        {"Balvix/", false},
        {std::string("Bal\0vix", 7), false},
    };
    for (const auto &[name, plain] : cases)
        EXPECT_EQ(IsPlainFileName(name), plain) << testing::PrintToString(name);
}

TEST(UpdateText, TakingLinesOneByOneGivesTheSplitLines)
{
    // The mixed breaks matter most here: "x\r\r\ny" is x, an empty line and y, because the first
    // CR stands alone and the second pairs with the LF.
    for (const std::string text : {"", "a", "a\r\nb\n\rc\r", "\n\n\r\n", "x\r\r\ny"}) {
        std::vector<std::string> taken;
        std::string_view rest = text;
        // TakeLine cuts the line and its break off the front of rest. An empty line is an optional
        // that holds an empty text, so it keeps the loop going; only the end of the text gives
        // nullopt. With "\n\n\r\n" the body therefore runs three times. As rest is a view into
        // text, text has to outlive the loop.
        while (const auto line = TakeLine(rest))
            taken.emplace_back(*line);
        EXPECT_EQ(taken, SplitLines(text)) << testing::PrintToString(text);
        // The final break must be consumed too, not left behind for a caller that goes on reading.
        EXPECT_TRUE(rest.empty());
    }
}

TEST(UpdateText, BlankLinesAreEmptyOrOnlySpacesAndTabs)
{
    // The vertical tab row rules out isspace, which would count it as blank. The NUL row gives its
    // length because without it the text would be empty, and an empty line is blank.
    const std::pair<std::string, bool> cases[] = {
        {"", true},   {" ", true},         {"\t", true},  {" \t  ", true},
        {"a", false}, {" Balvix ", false}, {"\v", false}, {std::string("\0", 1), false},
        {".", false},
    };
    for (const auto &[line, blank] : cases)
        EXPECT_EQ(IsBlankLine(line), blank) << testing::PrintToString(line);
}

TEST(UpdateText, TrustedCommentIsReadExactly)
{
    struct Case {
        std::string comment;
        // nullopt means that the whole comment is rejected, not that a field is absent.
        std::optional<TTrustedComment> parsed;
    };
    // Builds the expected result of an accepted comment. Leaving the mode out gives nullopt, which
    // differs from mode 0: "mode:0000" is a mode that was stated.
    const auto plain = [](std::string file, std::string version, std::optional<unsigned> mode = std::nullopt) {
        return std::optional(TTrustedComment{std::move(file), std::move(version), mode});
    };
    // The name runs up to " version:" and may hold blanks; the version may not, and neither may be
    // empty. A mode is exactly four octal digits, the first of them 0, with no write bit for group
    // or others, that is, nothing in the mask 0022. So 0775 fails, as 0775 & 0022 is 0020, and
    // 0702 fails with 0002, while 0555 passes although even the owner cannot write.
    const Case cases[] = {
        {"file:Balvix version:1.0.3", plain("Balvix", "1.0.3")},
        {"file:Balvix version:1.0.3 mode:0755", plain("Balvix", "1.0.3", 0755)},
        {"file:libpondial.so version:2 mode:0644", plain("libpondial.so", "2", 0644)},
        {"file:tool version:1 mode:0000", plain("tool", "1", 0)},
        {"file:tool version:1 mode:0700", plain("tool", "1", 0700)},
        {"file:tool version:1 mode:0555", plain("tool", "1", 0555)},
        {"file:my tool version:1.0.3", plain("my tool", "1.0.3")}, // the name is compared with the file's own
        {"file:Balvix version:1.0.3\xD0\x91", plain("Balvix", "1.0.3\xD0\x91")},
        // Anything else rejects the file.
        {"", std::nullopt},
        {"file:Balvix", std::nullopt},
        {"file:Balvix version:", std::nullopt},
        {"file: version:1.0.3", std::nullopt},
        {"version:1.0.3 file:Balvix", std::nullopt},
        {"timestamp:1 file:Balvix version:1.0.3", std::nullopt},
        {"file:Balvix  version:1.0.3", plain("Balvix ", "1.0.3")}, // a name ending in a blank, no file of ours
        {"file:Balvix version:1.0.3 ", std::nullopt},
        {"file:Balvix version:1.0.3 beta", std::nullopt},
        {"file:Balvix version:1.0.3\tmode:0755", std::nullopt},
        {"file:Balvix version: 1.0.3", std::nullopt},
        {"file:Balvix version:1.0.3 mode:", std::nullopt},
        {"file:Balvix version:1.0.3 mode:755", std::nullopt},
        {"file:Balvix version:1.0.3 mode:00755", std::nullopt},
        {"file:Balvix version:1.0.3 mode:0855", std::nullopt},
        {"file:Balvix version:1.0.3 mode:4755", std::nullopt}, // setuid
        {"file:Balvix version:1.0.3 mode:2755", std::nullopt}, // setgid
        {"file:Balvix version:1.0.3 mode:1755", std::nullopt}, // sticky
        {"file:Balvix version:1.0.3 mode:0666", std::nullopt}, // anyone may rewrite it
        {"file:Balvix version:1.0.3 mode:0777", std::nullopt},
        {"file:Balvix version:1.0.3 mode:0775", std::nullopt}, // the group may
        {"file:Balvix version:1.0.3 mode:0702", std::nullopt}, // others may
        {"file:Balvix version:1.0.3 mode:0x1ed", std::nullopt},
        {"file:Balvix version:1.0.3 mode:0755 ", std::nullopt},
        {"file:Balvix version:1.0.3 mode:0755 mode:0755", std::nullopt},
        {"file:Balvix version:1.0.3  mode:0755", std::nullopt},
        {"File:Balvix version:1.0.3", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto parsed = ParseTrustedComment(c.comment);
        // This has to be an ASSERT: it stops the test when only one side has a value, so the block
        // below may dereference c.parsed after testing parsed alone.
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << testing::PrintToString(c.comment);
        if (parsed) {
            EXPECT_EQ(parsed->File, c.parsed->File) << c.comment;
            EXPECT_EQ(parsed->Version, c.parsed->Version) << c.comment;
            EXPECT_EQ(parsed->Mode, c.parsed->Mode) << c.comment;
        }
    }
}

TEST(UpdateText, ListCommentIsReadExactly)
{
    using namespace std::chrono;
    // An instant two seconds before the end of February in a common year, so that the rejected
    // rows lie just beyond it: the 29th and hour 24. The calendar must be checked explicitly,
    // since sys_days would quietly count 29 February 2025 as 1 March.
    const auto when = sys_days(2025y / 2 / 28) + 23h + 59min + 58s;
    // Each field has a fixed width and only digits, which is why "+025" fails although it fills
    // four places and a number parser might take the sign. The time must end in Z, so an equal
    // offset of +00:00 is refused as well.
    const std::pair<std::string, std::optional<TListComment>> cases[] = {
        {"list version:1.0.4 expires:2025-02-28T23:59:58Z", TListComment{"1.0.4", when}},
        {"list version:1.0.4\xD0\x91 expires:2025-02-28T23:59:58Z", TListComment{"1.0.4\xD0\x91", when}},
        {"", std::nullopt},
        {"list version:1.0.4", std::nullopt},
        {"list version: expires:2025-02-28T23:59:58Z", std::nullopt},
        {"list version:1.0.4  expires:2025-02-28T23:59:58Z", std::nullopt},
        {"list version:1.0 4 expires:2025-02-28T23:59:58Z", std::nullopt},
        {"list version:1.0.4 expires:2025-02-28T23:59:58Z ", std::nullopt},
        {"list version:1.0.4 expires:2025-02-28T23:59:58", std::nullopt},
        {"list version:1.0.4 expires:2025-02-28 23:59:58Z", std::nullopt},
        {"list version:1.0.4 expires:2025-02-29T00:00:00Z", std::nullopt}, // no such day
        {"list version:1.0.4 expires:2025-02-28T24:00:00Z", std::nullopt},
        {"list version:1.0.4 expires:25-02-28T23:59:58Z", std::nullopt},
        {"list version:1.0.4 expires:+025-02-28T23:59:58Z", std::nullopt},
        {"list version:1.0.4 expires:2025-02-28T23:59:58+00:00", std::nullopt},
        {"file:dwn.list version:1.0.4", std::nullopt},
        {"List version:1.0.4 expires:2025-02-28T23:59:58Z", std::nullopt},
        {"list version:1.0.4 expires:2025-02-28T23:59:58Z timestamp:1", std::nullopt},
    };
    for (const auto &[comment, expected] : cases) {
        const auto parsed = ParseListComment(comment);
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << testing::PrintToString(comment);
        if (parsed) {
            EXPECT_EQ(parsed->Version, expected->Version);
            EXPECT_EQ(parsed->Expires, expected->Expires);
        }
    }
    EXPECT_EQ(IsoUtcTime(when), "2025-02-28T23:59:58Z");
    EXPECT_EQ(ParseIsoUtcTime("2024-02-29T00:00:00Z"), sys_days(2024y / 2 / 29)) << "a leap day";
    // The day expected is the UTC one; in a zone an hour ahead the same instant would already fall
    // on 01.03.2025.
    EXPECT_EQ(RussianDate(when), "28.02.2025");
}

TEST(UpdateText, ReleaseFilesAreTheListedNamesWithTheirSignaturesListed)
{
    using Files = std::vector<std::string>;
    // An empty list is a valid release of no files and gives an empty vector, while nullopt
    // rejects the list as a whole: help.html without a signature also costs Balvix its place. A
    // repeated name is returned once. In the x.minisig row the longer name signs the shorter, so
    // x.minisig counts as a file even though no x is listed.
    const std::pair<Files, std::optional<Files>> cases[] = {
        {{}, Files{}},
        {{"Balvix", "Balvix.minisig"}, Files{"Balvix"}},
        {{"Balvix.minisig", "Balvix"}, Files{"Balvix"}}, // any order
        {{"a", "a.minisig", "b", "b.minisig", "a"}, Files{"a", "b"}},
        {{"x.minisig", "x.minisig.minisig"}, Files{"x.minisig"}}, // a released file named like a signature
        {{"Balvix"}, std::nullopt},                               // a file without its signature
        {{"Balvix", "Balvix.minisig", "help.html"}, std::nullopt},
        {{"orphan.minisig"}, std::nullopt}, // a signature of nothing listed
    };
    for (const auto &[names, expected] : cases)
        EXPECT_EQ(ReleaseFiles(names), expected) << testing::PrintToString(names);
}

} // namespace
