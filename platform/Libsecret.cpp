/*
 * Binds the library's functions to the pointers of one static table at run time. The first call of
 * Libsecret runs Load, which opens the library and has Find fill in each pointer; a failure is
 * carried as text in the result rather than thrown. Libsecret turns that text into an exception on
 * every call, so a failed load is remembered and not tried again.
 */
#include "platform/Libsecret.h"

#include <dlfcn.h>

#include <string>

#include "platform/DataProtection.h"

namespace platform {

namespace {

constexpr const char *kLibrary = "libsecret-1.so.0";

struct TLoaded {
    TLibsecret calls;
    std::string error; // empty when every call was found
};

template <typename F>
void Find(void *library, F &call, const char *name, std::string &error)
{
    // The library's own dependencies (GIO, GObject, GLib) are searched too.
    call = reinterpret_cast<F>(dlsym(library, name));
    // Only the first missing name is kept for the message; the later lookups still run.
    if (!call && error.empty())
        error = std::string(kLibrary) + " has no " + name;
}

TLoaded Load()
{
    TLoaded loaded;
    // Never unloaded: GLib's types cannot be.
    void *library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        // dlerror clears its message once read and may give null, so it is read once and checked.
        const char *why = dlerror();
        loaded.error = std::string(kLibrary) + " cannot be loaded: " + (why ? why : "?");
        return loaded;
    }
    TLibsecret &c = loaded.calls;
    std::string &e = loaded.error;
// Field and symbol come from one token, so they cannot differ. A field added to TLibsecret needs
// its line here too, or it stays null with no error.
#define BVX_FIND(name) Find(library, c.name, #name, e)
    BVX_FIND(secret_attributes_build);
    BVX_FIND(secret_collection_for_alias_sync);
    BVX_FIND(secret_item_get_secret);
    BVX_FIND(secret_service_clear_sync);
    BVX_FIND(secret_service_get_type);
    BVX_FIND(secret_service_open_sync);
    BVX_FIND(secret_service_search_sync);
    BVX_FIND(secret_service_store_sync);
    BVX_FIND(secret_value_get);
    BVX_FIND(secret_value_new);
    BVX_FIND(secret_value_unref);
    BVX_FIND(g_bus_get_sync);
    BVX_FIND(g_dbus_connection_call_sync);
    BVX_FIND(g_dbus_connection_new_for_address_sync);
    BVX_FIND(g_dbus_connection_set_exit_on_close);
    BVX_FIND(g_object_unref);
    BVX_FIND(g_error_free);
    BVX_FIND(g_hash_table_unref);
    BVX_FIND(g_list_free_full);
    BVX_FIND(g_main_context_iteration);
    BVX_FIND(g_main_context_new);
    BVX_FIND(g_main_context_pop_thread_default);
    BVX_FIND(g_main_context_push_thread_default);
    BVX_FIND(g_main_context_unref);
    BVX_FIND(g_variant_unref);
#undef BVX_FIND
    return loaded;
}

} // namespace

const TLibsecret &Libsecret()
{
    // Other threads wait here while the first one loads.
    static const TLoaded loaded = Load();
    if (!loaded.error.empty())
        throw ProtectionError("desktop keyring: " + loaded.error);
    return loaded.calls;
}

} // namespace platform
