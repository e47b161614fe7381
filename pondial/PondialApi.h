#pragma once
/* The dial-up library's C interface. Both builds (NetworkManager and
 * simulated) export exactly these operations with C linkage; the client binds
 * the six by name when it starts. Texts are UTF-8, zero-terminated. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PONDIAL_EXPORT __attribute__((visibility("default")))

/* 1 when the entry's connection is up, 0 otherwise. */
PONDIAL_EXPORT uint8_t EntryIsActive(const char *entry);
/* Non-zero when an entry of that name exists. */
PONDIAL_EXPORT uint8_t EntryIsPresent(const char *entry);
/* Creates the PPPoE entry, replacing any entry of that name. 0 on success. */
PONDIAL_EXPORT int32_t CreatePPPoEEntry(const char *entry, const char *user, const char *password);
/* Brings the entry's connection up and returns once it is up (0) or has
 * failed (a dial-up error number). *handle names the connection on success. */
PONDIAL_EXPORT int32_t DialUpRas(const char *entry, uint32_t *handle);
/* Handle of the entry's active connection, 0 when there is none. */
PONDIAL_EXPORT uint32_t GetActiveEntryHandle(const char *entry);
/* Ends the connection that the handle names. 0 on success. */
PONDIAL_EXPORT int32_t RasHangUpConnect(uint32_t handle);

#ifdef __cplusplus
}
#endif
