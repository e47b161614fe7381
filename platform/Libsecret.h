#pragma once
// libsecret (and the GIO and GObject calls that go with it), loaded when the
// desktop's keyring is first asked, not when the program starts: a program
// that never meets a Secret Service never maps them. The calls keep their
// names and types; the library's headers give both.
#include <libsecret/secret.h>

namespace platform {

struct TLibsecret {
#define BVX_LIBSECRET_CALL(name) decltype(&::name) name = nullptr
    BVX_LIBSECRET_CALL(secret_attributes_build);
    BVX_LIBSECRET_CALL(secret_collection_for_alias_sync);
    BVX_LIBSECRET_CALL(secret_item_get_secret);
    BVX_LIBSECRET_CALL(secret_service_clear_sync);
    BVX_LIBSECRET_CALL(secret_service_get_type);
    BVX_LIBSECRET_CALL(secret_service_open_sync);
    BVX_LIBSECRET_CALL(secret_service_search_sync);
    BVX_LIBSECRET_CALL(secret_service_store_sync);
    BVX_LIBSECRET_CALL(secret_value_get);
    BVX_LIBSECRET_CALL(secret_value_new);
    BVX_LIBSECRET_CALL(secret_value_unref);
    BVX_LIBSECRET_CALL(g_bus_get_sync);
    BVX_LIBSECRET_CALL(g_dbus_connection_call_sync);
    BVX_LIBSECRET_CALL(g_dbus_connection_new_for_address_sync);
    BVX_LIBSECRET_CALL(g_dbus_connection_set_exit_on_close);
    BVX_LIBSECRET_CALL(g_object_unref);
    BVX_LIBSECRET_CALL(g_error_free);
    BVX_LIBSECRET_CALL(g_hash_table_unref);
    BVX_LIBSECRET_CALL(g_list_free_full);
    BVX_LIBSECRET_CALL(g_main_context_iteration);
    BVX_LIBSECRET_CALL(g_main_context_new);
    BVX_LIBSECRET_CALL(g_main_context_pop_thread_default);
    BVX_LIBSECRET_CALL(g_main_context_push_thread_default);
    BVX_LIBSECRET_CALL(g_main_context_unref);
    BVX_LIBSECRET_CALL(g_variant_unref);
#undef BVX_LIBSECRET_CALL
};

// The calls, loaded once (libsecret-1.so.0 and what it needs) and kept for
// the rest of the process. Throws ProtectionError when the library or a call
// is missing. Safe from any thread.
const TLibsecret &Libsecret();

} // namespace platform
