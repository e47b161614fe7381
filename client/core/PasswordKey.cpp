/*
 * Answers for the password's key from memory after one look at the key file or, through a worker,
 * at the desktop's store. Ask must come before Load; it either takes the key file's answer at once
 * or marks the key pending until the worker's reply arrives through the UI queue. Workers get
 * copies of what they need and a weak pointer, and the object's fields change only in code run on
 * the UI thread. Load, Create and Forget all refuse to run while the key is pending.
 */
#include "client/core/PasswordKey.h"

#include <cstdio>
#include <optional>

#include "platform/KeyringNote.h"

namespace fs = std::filesystem;
using platform::TProtectionKey;

KeyPendingError::KeyPendingError()
    : platform::ProtectionError("the password's key: the desktop's keyring has not answered yet")
{
}

TPasswordKey::TPasswordKey(fs::path keyFile, TFindStore find, TWorkStarter starter)
    : keyFile_(std::move(keyFile)), find_(std::move(find)), starter_(std::move(starter)),
      file_(platform::KeyFileStore(keyFile_)), place_(file_->Place())
{
}

void TPasswordKey::Ask(TUiQueue &replies, std::function<void()> answered)
{
    if (asked_)
        return;
    asked_ = true;
    replies_ = &replies;
    TProtectionKey key;
    TFound inFile = TFound::Unreadable;
    try {
        inFile = file_->Load(key);
    } catch (const platform::ProtectionError &error) {
        // The key file cannot be read now: every use of the key says so, as
        // the key file itself would.
        fileError_ = error.what();
        return;
    }
    // A worker is needed only when the file holds no key and a keyring note exists. With neither,
    // the answer None comes at once and the caller may create a key.
    if (inFile != TFound::None || !platform::KeyringNoted(keyFile_)) {
        // The key file decides now; its key moves into the keyring meanwhile.
        Answer(inFile, std::move(key), file_->Place());
        fileUnreadable_ = inFile == TFound::Unreadable;
        if (found_ == TFound::Key)
            StartMove();
        return;
    }
    pending_ = true;
    // The weak pointer lets the object go away during a long wait; the posted reply then does
    // nothing. It needs the object to be owned by a shared_ptr.
    starter_([self = weak_from_this(), queue = &replies, find = find_, keyFile = keyFile_,
              answered = std::move(answered)]() mutable {
        // Starts as Unreadable so that a store that throws is not taken for one without a key.
        TFound found = TFound::Unreadable;
        TProtectionKey loaded;
        std::string place;
        try {
            const std::shared_ptr<TKeyStore> store = find(keyFile);
            place = store->Place();
            found = store->Load(loaded);
        } catch (const platform::ProtectionError &error) {
            std::fprintf(stderr, "Balvix: %s\n", error.what());
        }
        // Captures of this lambda are const when it runs; the shared_ptr still lets the key be
        // moved out.
        queue->Post([self, found, loaded = std::make_shared<TProtectionKey>(std::move(loaded)),
                     place = std::move(place), answered = std::move(answered)] {
            const std::shared_ptr<TPasswordKey> key = self.lock();
            if (!key)
                return;
            key->pending_ = false;
            key->Answer(found, std::move(*loaded), place.empty() ? key->place_ : place);
            if (answered)
                answered();
        });
    });
}

void TPasswordKey::Answer(TFound found, TProtectionKey key, std::string place)
{
    found_ = found;
    // Any answer but Key empties key_, so no earlier key stays behind.
    key_ = found == TFound::Key ? std::move(key) : TProtectionKey();
    place_ = std::move(place);
}

void TPasswordKey::StartMove()
{
    if (!replies_)
        return;
    starter_([self = weak_from_this(), queue = replies_, find = find_, keyFile = keyFile_] {
        std::string place;
        try {
            // Only the place is wanted here: finding the store is what moves the key. On failure
            // place_ keeps naming the key file.
            place = find(keyFile)->Place();
        } catch (const platform::ProtectionError &error) {
            std::fprintf(stderr, "Balvix: %s\n", error.what());
            return;
        }
        queue->Post([self, place = std::move(place)] {
            if (const std::shared_ptr<TPasswordKey> key = self.lock())
                key->place_ = place;
        });
    });
}

TPasswordKey::TFound TPasswordKey::Load(TProtectionKey &key)
{
    if (pending_)
        throw KeyPendingError();
    if (!asked_)
        throw platform::ProtectionError("the password's key was used before it was looked for");
    if (fileError_)
        throw platform::ProtectionError(*fileError_);
    // A copy goes out, so the held key serves later calls; for other answers the caller's key is
    // left untouched.
    if (found_ == TFound::Key)
        key = key_.Copy();
    return found_;
}

TProtectionKey TPasswordKey::Create()
{
    if (pending_)
        throw KeyPendingError();
    TProtectionKey made = file_->Create();
    Answer(TFound::Key, made.Copy(), file_->Place());
    fileUnreadable_ = false;
    StartMove();
    return made;
}

void TPasswordKey::Forget()
{
    if (pending_)
        throw KeyPendingError();
    // A keyring's unusable key is replaced when the new key moves in; the
    // key file's is moved aside, never deleted.
    if (fileUnreadable_)
        file_->Forget();
    fileUnreadable_ = false;
}
