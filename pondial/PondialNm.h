#pragma once
/* What the NetworkManager build exports besides the six operations. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* DialUpRas gives up after this long without an outcome (code 718). */
#define PONDIAL_DEFAULT_DIAL_TIMEOUT_MS 90000u

/* Sets how long DialUpRas waits for an outcome; tests make it short. */
__attribute__((visibility("default"))) void PondialSetDialTimeoutMs(uint32_t milliseconds);

#ifdef __cplusplus
}
#endif
