#pragma once
// The key of the stored password as the running client holds it: found once,
// when the program starts, and kept in memory from then on.
//
// Where the key lives is the desktop's business (the key file, or the
// desktop's keyring, see platform/DesktopKeyStore.h), and asking a keyring
// may wait for as long as the user takes to unlock it. So the UI thread
// never talks to a keyring:
//  - While the key file holds a key (or a damaged one, or there is no key
//    yet), that answer is read at once; a key in the file then moves into
//    the keyring on a worker, and the running program goes on with the key
//    it holds.
//  - When the keyring holds the key (its note is beside the key file and no
//    key file is there), a worker asks it; until it answers the key is
//    pending, and whoever needs it must wait for the answer.
//  - A key is only ever made in the key file; it moves into the keyring on a
//    worker right after, as at the next start.
// Used on the UI thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/core/UiQueue.h"
#include "platform/DataProtection.h"

// What a pending key throws when asked for: nothing that needs the key may
// run before the answer.
class KeyPendingError : public platform::ProtectionError {
public:
    KeyPendingError();
};

class TPasswordKey final : public platform::TKeyStore, public std::enable_shared_from_this<TPasswordKey> {
public:
    // The desktop's store for a key file, a key file's key moved into the
    // keyring when one answers. Runs on a worker; may wait long.
    using TFindStore = std::function<std::shared_ptr<platform::TKeyStore>(const std::filesystem::path &keyFile)>;

    TPasswordKey(std::filesystem::path keyFile, TFindStore find, TWorkStarter starter = StartWorkerThread);

    // Decides where the key is, once: at once from the key file, or by a
    // worker asking the keyring. answered runs on the UI thread, through
    // replies, once a question that was pending is answered; never when the
    // answer came at once. replies must outlive every worker.
    void Ask(TUiQueue &replies, std::function<void()> answered);
    bool Pending() const { return pending_; }

    // Load throws KeyPendingError while pending; the stores' own failures
    // (a keyring that cannot be asked) count as an unreadable key.
    TFound Load(platform::TProtectionKey &key) override;
    platform::TProtectionKey Create() override;
    void Forget() override;
    std::string Place() const override { return place_; }

private:
    void Answer(TFound found, platform::TProtectionKey key, std::string place);
    // Moves a key file's key into the keyring, when one answers.
    void StartMove();

    const std::filesystem::path keyFile_;
    const TFindStore find_;
    const TWorkStarter starter_;
    const std::unique_ptr<platform::TKeyStore> file_;
    TUiQueue *replies_ = nullptr;
    bool asked_ = false;
    bool pending_ = false;
    TFound found_ = TFound::None;
    platform::TProtectionKey key_;
    // Whether an unreadable key is the key file's (put aside by Forget) or
    // the keyring's (replaced when a new key moves in).
    bool fileUnreadable_ = false;
    // Why the key file could not be read when the key was looked for.
    std::optional<std::string> fileError_;
    std::string place_;
};
