// balvix-keyring: the client's go-between with the desktop's keyring (see
// KeyringAnswer.h). Run by the client, not by people.
#include <cstdio>
#include <string>

#include "client/keyring/KeyringAnswer.h"
#include "platform/DesktopKeyStore.h"
#include "platform/Secret.h"
#include "platform/Spawn.h"

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s KEY-FILE (run by Balvix)\n", kKeyringProgramName);
        return 2;
    }
    // The key passes through here: no core dump, no other process's eyes;
    // and no waiting on for a client that is gone.
    platform::KeepMemoryPrivate();
    if (!platform::EndWithStarter())
        return 1;
    const auto store = platform::DesktopKeyStore(std::filesystem::path(argv[1]));
    platform::TProtectionKey key;
    platform::TKeyStore::TFound found = platform::TKeyStore::TFound::Unreadable;
    try {
        found = store->Load(key);
    } catch (const platform::ProtectionError &error) {
        // A keyring that cannot be asked now: its key is unreadable.
        std::fprintf(stderr, "Balvix: %s\n", error.what());
    }
    std::string answer = KeyringAnswerText(found, key, store->Place());
    const bool written =
        std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() && std::fflush(stdout) == 0;
    platform::WipeMemory(answer.data(), answer.size());
    return written ? 0 : 1;
}
