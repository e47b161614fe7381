/*
 * Carries the result of loading a key from one process to another as text and turns it back into a
 * key store. KeyringAnswerText writes the text on one side; on the other, AskKeyringProgram runs
 * the program and passes its output to StoreOfAnswer, which wraps the parsed result in a
 * TAnsweredStore. The writer and the parser must change together, since the parser refuses text
 * that departs from the two-line shape.
 */
#include "client/keyring/KeyringAnswer.h"

#include <system_error>

#include "common/Hex.h"
#include "platform/Secret.h"
#include "platform/Spawn.h"

namespace {

using platform::ProtectionError;
using platform::TKeyStore;
using platform::TProtectionKey;

// An answer is two short lines.
constexpr std::size_t kLongestAnswer = 4096;

class TAnsweredStore final : public TKeyStore {
public:
    TAnsweredStore(TFound found, TProtectionKey key, std::string place)
        : found_(found), key_(std::move(key)), place_(std::move(place))
    {
    }
    TFound Load(TProtectionKey &key) override
    {
        // The caller's key stays untouched unless the answer carried one. Handing out a copy keeps
        // the stored key for later calls.
        if (found_ == TFound::Key)
            key = key_.Copy();
        return found_;
    }
    TProtectionKey Create() override { throw ProtectionError("the keyring's answer makes no key"); }
    void Forget() override { throw ProtectionError("the keyring's answer forgets no key"); }
    std::string Place() const override { return place_; }

private:
    const TFound found_;
    const TProtectionKey key_;
    const std::string place_;
};

} // namespace

std::string KeyringAnswerText(TKeyStore::TFound found, const TProtectionKey &key, const std::string &place)
{
    std::string text;
    switch (found) {
    case TKeyStore::TFound::Key:
        text = "key " + shared::LowerHex(key.data(), TProtectionKey::kSize);
        break;
    case TKeyStore::TFound::None:
        text = "none";
        break;
    case TKeyStore::TFound::Unreadable:
        text = "unreadable";
        break;
    }
    // The place is one line, whatever it holds.
    std::string line = place;
    // A line break left in the place would add a line, and StoreOfAnswer would refuse the whole
    // answer.
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text + "\nplace " + line + "\n";
}

std::shared_ptr<TKeyStore> StoreOfAnswer(std::string_view text)
{
    const auto end = text.find('\n');
    if (end == std::string_view::npos)
        return nullptr;
    const std::string_view first = text.substr(0, end);
    const std::string_view rest = text.substr(end + 1);
    constexpr std::string_view kPlace = "place ";
    // The second line must end in the text's last LF: "none\nplace x\n" passes, while a cut-off
    // "none\nplace x" or a third line gives null.
    if (!rest.starts_with(kPlace) || !rest.ends_with('\n') || rest.find('\n') != rest.size() - 1)
        return nullptr;
    // After the check above, rest holds at least the prefix and the LF, so the length cannot wrap:
    // "place x\n" gives 8 - 6 - 1 = 1. An empty place is accepted.
    std::string place(rest.substr(kPlace.size(), rest.size() - kPlace.size() - 1));
    if (first == "none")
        return std::make_shared<TAnsweredStore>(TKeyStore::TFound::None, TProtectionKey(), std::move(place));
    if (first == "unreadable")
        return std::make_shared<TAnsweredStore>(TKeyStore::TFound::Unreadable, TProtectionKey(), std::move(place));
    if (!first.starts_with("key "))
        return nullptr;
    std::optional<std::string> bytes = shared::FromLowerHex(first.substr(4), TProtectionKey::kSize);
    if (!bytes)
        return nullptr;
    return std::make_shared<TAnsweredStore>(TKeyStore::TFound::Key, TProtectionKey(std::move(*bytes)),
                                            std::move(place));
}

std::shared_ptr<TKeyStore> AskKeyringProgram(const std::filesystem::path &program, const std::filesystem::path &keyFile)
{
    std::optional<std::string> answer;
    try {
        answer = platform::RunForOutput(program, {keyFile.string()}, kLongestAnswer);
    } catch (const std::system_error &error) {
        // Callers then meet the same exception type as for a missing answer.
        throw ProtectionError(error.what());
    }
    std::shared_ptr<TKeyStore> store = answer ? StoreOfAnswer(*answer) : nullptr;
    // The text may hold the key in hex, so it is wiped before the check below can throw.
    if (answer)
        platform::WipeMemory(answer->data(), answer->size());
    if (!store)
        throw ProtectionError(program.string() + ": gave no answer");
    return store;
}
