#pragma once
// The probe program that the platform tests run as a second process.
#include <string>

#include "TestEnv.h"

namespace platformtest {

inline std::string ProbePath()
{
    return testsupport::PathFromEnv("BVX_PLATFORM_PROBE").string();
}

} // namespace platformtest
