#pragma once
// The dial-up error numbers the library returns. They are the numbers that
// support staff know from Windows dial-up, so a subscriber reading one out on
// the telephone is understood at once.
#include <cstdint>

namespace pondial {

constexpr int32_t kDialOk = 0;
constexpr int32_t kErrInvalidHandle = 6;        // the handle names no connection
constexpr int32_t kErrOtherFailure = 619;       // any failure not listed below
constexpr int32_t kErrNoSuchEntry = 623;        // no entry of that name
constexpr int32_t kErrRemoteDisconnected = 629; // the other side closed the link during set-up
constexpr int32_t kErrNoAnswer = 651;           // no access concentrator, cable or device unavailable
constexpr int32_t kErrAuthentication = 691;     // user name or password refused
constexpr int32_t kErrServiceMissing = 711;     // the connection service (or the bus) is not running
constexpr int32_t kErrTimedOut = 718;           // no outcome in time
constexpr int32_t kErrPppNegotiation = 734;     // PPP negotiation failed

} // namespace pondial
