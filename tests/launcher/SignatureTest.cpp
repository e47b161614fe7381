// Minisign signatures made by the real minisign tool, checked by our own
// verifier: both forms, and every way a signature can be wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "LauncherKit.h"
#include "TestEnv.h"
#include "platform/Signature.h"

namespace {

using namespace launchertest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Lines of a text split at LF, and joined back.
std::vector<std::string> LinesOf(const std::string &text)
{
    // An LF ends a line instead of opening another, so "a\nb\n" and "a\nb" both give two lines. A
    // CR stays part of its line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // Without a further LF, end is npos and end - start a huge count, which substr cuts down
        // to the rest of the text.
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The last line gets its LF too, so joining the lines of a text gives it back unchanged if it
// ended with LF.
std::string Joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &line : lines)
        text += line + "\n";
    return text;
}

std::string Base64(const std::string &bytes)
{
    // EVP_EncodeBlock writes four characters for each three bytes begun, plus a NUL that its
    // return value leaves out. For 74 bytes that is 100 characters in a buffer of 101, then cut to
    // 100.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int size =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                        reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(size));
    return out;
}

std::string Unbase64(const std::string &text)
{
    std::string out(text.size() / 4 * 3, '\0');
    EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()), reinterpret_cast<const unsigned char *>(text.data()),
                    static_cast<int>(text.size()));
    // EVP_DecodeBlock turns padding into zero bytes and counts them. The 100 characters of a
    // signature line with one "=" give 75 bytes, of which the last is dropped to leave 74.
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(out.size() - padding);
    return out;
}

class SignatureTest : public testing::Test {
protected:
    // Signs what file holds on disk at the time of the call, and overwrites the same "sig" each
    // time. Hence the text is returned, not a path.
    std::string SignedBy(const SigningKey &key, const std::string &comment, bool legacy = false)
    {
        key.Sign(file, dir.path() / "sig", comment, legacy);
        return ReadFile(dir.path() / "sig");
    }
    std::vector<platform::MinisignKey> KeysOf(const SigningKey &key)
    {
        return platform::ParseMinisignKeys(ReadFile(key.PublicKeyFile()));
    }

    testsupport::TempDir dir;
    // The length is given because the NUL would otherwise end the literal: 6 + 1 + 5 + 2 = 14
    // bytes. A verifier that stopped at the NUL or changed line ends would fail here.
    const std::string content = std::string("client\0bytes\r\n", 14) + std::string(5000, 'z');
    // Runs while the fixture is built, so dir and content must stay declared before it.
    fs::path file = [this] {
        WriteFile(dir.path() / "Balvix", content);
        return dir.path() / "Balvix";
    }();
    SigningKey maker{dir.path() / "maker"};
    SigningKey stranger{dir.path() / "stranger"};
};

TEST_F(SignatureTest, BothFormsVerifyAndGiveTheTrustedComment)
{
    for (bool legacy : {false, true}) {
        const auto comment =
            platform::VerifyMinisign(content, SignedBy(maker, "file:Balvix version:1.0.3", legacy), KeysOf(maker));
        ASSERT_TRUE(comment) << "legacy " << legacy;
        EXPECT_EQ(*comment, "file:Balvix version:1.0.3");
    }
}

TEST_F(SignatureTest, EmptyFileVerifies)
{
    WriteFile(file, "");
    for (bool legacy : {false, true})
        EXPECT_TRUE(platform::VerifyMinisign("", SignedBy(maker, "file:Balvix version:1", legacy), KeysOf(maker)));
}

TEST_F(SignatureTest, SignatureFileWithCrLfLinesVerifies)
{
    std::string text;
    for (const auto &line : LinesOf(SignedBy(maker, "file:Balvix version:1.0.3")))
        text += line + "\r\n";
    EXPECT_TRUE(platform::VerifyMinisign(content, text, KeysOf(maker)));
}

// Each row starts from a signature that verifies and spoils one thing about it, for both forms.
// The rows thus depend on the good signature having the layout checked first.
TEST_F(SignatureTest, WrongSignaturesAreRefused)
{
    for (bool legacy : {false, true}) {
        const std::string good = SignedBy(maker, "file:Balvix version:1.0.3", legacy);
        const auto lines = LinesOf(good);
        ASSERT_EQ(lines.size(), 4u);
        const std::string signature = Unbase64(lines[1]);
        // Two bytes name the algorithm, eight the key and 64 are the Ed25519 signature. So index 1
        // below changes the algorithm, 2 the key id and 40 the signature itself.
        ASSERT_EQ(signature.size(), 74u);

        auto withLine = [&](size_t index, const std::string &line) {
            auto changed = lines;
            changed[index] = line;
            return Joined(changed);
        };
        auto withSignatureByte = [&](size_t index, char byte) {
            std::string changed = signature;
            changed[index] = byte;
            return withLine(1, Base64(changed));
        };
        std::string flipped = content;
        // The length stays the same, so the bytes themselves have to be checked to notice it.
        flipped[100] ^= 1;

        // Several rows keep the outer shape intact. The false global signature has the right 64
        // bytes, and a signature of 73 bytes still encodes to 100 characters, so its decoded size
        // must be checked. The second algorithm byte is 'd' when the file itself is signed and 'D'
        // when its digest is; claiming the other form must fail too.
        const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
            {"file changed after signing", {flipped, good}},
            {"file cut short", {content.substr(0, content.size() - 1), good}},
            {"signed by a stranger", {content, SignedBy(stranger, "file:Balvix version:1.0.3", legacy)}},
            {"trusted comment edited", {content, withLine(2, "trusted comment: file:Balvix version:9.9.9")}},
            {"global signature damaged", {content, withLine(3, Base64(std::string(64, 'x')))}},
            {"signature bytes damaged", {content, withSignatureByte(40, static_cast<char>(signature[40] ^ 4))}},
            {"key id of another key", {content, withSignatureByte(2, static_cast<char>(signature[2] ^ 1))}},
            {"unknown algorithm", {content, withSignatureByte(1, 'x')}},
            {"other form claimed", {content, withSignatureByte(1, legacy ? 'D' : 'd')}},
            {"signature not base64", {content, withLine(1, "!!" + lines[1].substr(2))}},
            {"signature too short", {content, withLine(1, Base64(signature.substr(0, 73)))}},
            {"no untrusted comment line", {content, withLine(0, "comment: x")}},
            {"no trusted comment line", {content, withLine(2, lines[2].substr(9))}},
            {"lines missing", {content, Joined({lines[0], lines[1], lines[2]})}},
            {"empty", {content, ""}},
        };
        for (const auto &[what, input] : cases)
            EXPECT_FALSE(platform::VerifyMinisign(input.first, input.second, KeysOf(maker)))
                << what << (legacy ? " (legacy)" : " (prehashed)");
        EXPECT_FALSE(platform::VerifyMinisign(content, good, {})) << "no trusted key";
    }
}

TEST_F(SignatureTest, EveryKeyOfTheKeyFileIsTrusted)
{
    // Each public key file brings its own comment line. With the blank and stray lines between
    // them, the parser has to skip what is no key and go on to the second one.
    const std::string keyFile =
        ReadFile(maker.PublicKeyFile()) + "\n# a stray line\nnot base64 at all\n" + ReadFile(stranger.PublicKeyFile());
    const auto keys = platform::ParseMinisignKeys(keyFile);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(platform::VerifyMinisign(content, SignedBy(maker, "file:Balvix version:2"), keys));
    EXPECT_TRUE(platform::VerifyMinisign(content, SignedBy(stranger, "file:Balvix version:2"), keys));
}

TEST_F(SignatureTest, KeyFileWithoutKeysTrustsNothing)
{
    // Text without a usable key gives an empty list and no exception. With an empty list even a
    // good signature is refused, as the end of the test above shows.
    for (const std::string text : {"", "untrusted comment: minisign public key 0\n", "RWQ=\n", "garbage"})
        EXPECT_THAT(platform::ParseMinisignKeys(text), testing::IsEmpty()) << text;
}

} // namespace
