// A dial-up library that lacks two of the six operations, for the binding
// test.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) uint8_t EntryIsActive(const char *)
{
    return 0;
}
__attribute__((visibility("default"))) uint8_t EntryIsPresent(const char *)
{
    return 0;
}
__attribute__((visibility("default"))) int32_t CreatePPPoEEntry(const char *, const char *, const char *)
{
    return 0;
}
__attribute__((visibility("default"))) int32_t DialUpRas(const char *, uint32_t *)
{
    return 0;
}
}
