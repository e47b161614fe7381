#include "platform/KeyringStore.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/BusAddress.h"
#include "platform/KeyringNote.h"

namespace platform {

namespace {

constexpr const char *kServiceName = "org.freedesktop.secrets";
constexpr const char *kServicePath = "/org/freedesktop/secrets";
constexpr const char *kPurpose = "password-key";
constexpr std::size_t kKeySize = TProtectionKey::kSize;

const SecretSchema &Schema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "net.example.balvix.ProtectionKey";
        s.flags = SECRET_SCHEMA_NONE; // the schema's name is an attribute too
        s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"key-file", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

template <typename T>
struct GObjectUnref {
    void operator()(T *object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GHashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};

struct SecretValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct ItemListFree {
    void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};

[[noreturn]] void Fail(const std::string &what, GError *error)
{
    const GErrorPtr held(error);
    throw ProtectionError("desktop keyring: " + what + (error ? std::string(": ") + error->message : std::string()));
}

// The item of the key file at keyFile: each key file, one item, so that
// programs with other folders of their own never take each other's key.
std::unique_ptr<GHashTable, GHashTableUnref> OurAttributes(const std::filesystem::path &keyFile)
{
    return std::unique_ptr<GHashTable, GHashTableUnref>(
        secret_attributes_build(&Schema(), "purpose", kPurpose, "key-file", keyFile.c_str(), nullptr));
}

// One conversation with the Secret Service on the calling thread. A main
// context of its own is the thread's default while it lasts, so that what
// GDBus and libsecret hand back runs here and on no other thread's GLib loop
// (the UI's above all). libsecret talks over GLib's shared session bus
// connection; it is looked for the way every program of ours finds the bus,
// so that GLib never launches one, and the loss of the bus never ends the
// program. The connection goes when its last user drops it: the next
// conversation finds the bus anew.
class TConversation {
public:
    // ownConnection: a connection of this conversation's own to the bus at
    // its address now, not GLib's shared one, which may still be the
    // connection to a bus that has gone.
    explicit TConversation(bool ownConnection = false) : context_(g_main_context_new())
    {
        g_main_context_push_thread_default(context_);
        const std::string address = SessionBusAddress();
        if (address.empty()) {
            End();
            throw ProtectionError("desktop keyring: there is no session bus");
        }
        GError *error = nullptr;
        if (ownConnection)
            bus_.reset(g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error));
        else
            bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        if (!bus_) {
            End();
            Fail("cannot connect to the session bus", error);
        }
        g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
    }
    ~TConversation() { End(); }
    TConversation(const TConversation &) = delete;
    TConversation &operator=(const TConversation &) = delete;

    GDBusConnection *Bus() const { return bus_.get(); }

    // The service, with a session that keeps secrets encrypted on the bus.
    SecretService *Service()
    {
        if (service_)
            return service_.get();
        GError *error = nullptr;
        service_.reset(
            secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
        if (!service_)
            Fail("the Secret Service does not answer", error);
        return service_.get();
    }

private:
    // Drops everything, then runs what is still queued for the context (the
    // release of GDBus's subscriptions) before it goes.
    void End()
    {
        if (!context_)
            return;
        service_.reset();
        bus_.reset();
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
        context_ = nullptr;
    }

    GMainContext *context_;
    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<SecretService> service_;
};

TKeyStore::TFound LoadFrom(TConversation &talk, const std::filesystem::path &keyFile, TProtectionKey &key)
{
    GError *error = nullptr;
    // A locked item is unlocked on the way: the keyring asks the user.
    const std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(
        talk.Service(), &Schema(), OurAttributes(keyFile).get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error));
    if (error)
        Fail("cannot search the keyring", error);
    if (!items)
        return TKeyStore::TFound::None;
    for (GList *at = items.get(); at; at = at->next) {
        const SecretValuePtr value(secret_item_get_secret(static_cast<SecretItem *>(at->data)));
        if (!value)
            continue; // still locked
        gsize size = 0;
        const gchar *bytes = secret_value_get(value.get(), &size);
        if (size == kKeySize) {
            key = TProtectionKey(std::string(bytes, kKeySize));
            return TKeyStore::TFound::Key;
        }
    }
    return TKeyStore::TFound::Unreadable;
}

void StoreIn(TConversation &talk, const std::filesystem::path &keyFile, const TProtectionKey &key)
{
    const SecretValuePtr value(
        secret_value_new(reinterpret_cast<const gchar *>(key.data()), kKeySize, "application/octet-stream"));
    GError *error = nullptr;
    // Into the default keyring; an item with our attributes is replaced.
    if (!secret_service_store_sync(talk.Service(), &Schema(), OurAttributes(keyFile).get(), nullptr, kKeyringItemLabel,
                                   value.get(), nullptr, &error))
        Fail("cannot store the key", error);
}

} // namespace

bool SecretServiceAnswers(std::chrono::milliseconds wait)
{
    try {
        // Asked over a connection of its own: whether a service answers on
        // the session bus as it is now.
        TConversation talk(true);
        GError *error = nullptr;
        // Peer.Ping starts a service the bus knows how to start, and any
        // D-Bus peer answers it without doing anything else.
        GVariant *reply = g_dbus_connection_call_sync(
            talk.Bus(), kServiceName, kServicePath, "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(wait.count()), nullptr, &error);
        const GErrorPtr held(error);
        if (!reply)
            return false;
        g_variant_unref(reply);
        return true;
    } catch (const ProtectionError &) {
        return false;
    }
}

bool DefaultKeyringExists()
{
    try {
        TConversation talk;
        GError *error = nullptr;
        SecretCollection *collection =
            secret_collection_for_alias_sync(talk.Service(), "default", SECRET_COLLECTION_NONE, nullptr, &error);
        const GErrorPtr held(error);
        const bool exists = collection != nullptr;
        if (collection)
            g_object_unref(collection);
        return exists;
    } catch (const ProtectionError &) {
        return false;
    }
}

TKeyStore::TFound TKeyringStore::Load(TProtectionKey &key)
{
    TConversation talk;
    return LoadFrom(talk, keyFile_, key);
}

void TKeyringStore::Store(const TProtectionKey &key)
{
    TConversation talk;
    StoreIn(talk, keyFile_, key);
}

TProtectionKey TKeyringStore::Create()
{
    TConversation talk;
    StoreIn(talk, keyFile_, NewProtectionKey());
    TProtectionKey stored;
    if (LoadFrom(talk, keyFile_, stored) != TFound::Key)
        Fail("the key just stored cannot be read back", nullptr);
    return stored;
}

void TKeyringStore::Forget()
{
    TConversation talk;
    GError *error = nullptr;
    secret_service_clear_sync(talk.Service(), &Schema(), OurAttributes(keyFile_).get(), nullptr, &error);
    if (error)
        Fail("cannot delete the unusable key", error);
}

std::string TKeyringStore::Place() const
{
    return KeyringPlace();
}

} // namespace platform
