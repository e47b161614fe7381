#include "client/core/ClientParams.h"

#include <mutex>

namespace {

// Never destroyed: a detached account worker may still read the data wait
// while static destruction runs at the end of the process.
struct TParamsInForce {
    std::mutex mutex;
    TClientParams params;
};

TParamsInForce &InForce()
{
    static auto *const inForce = new TParamsInForce;
    return *inForce;
}

} // namespace

TClientParams ClientParams()
{
    std::lock_guard lock(InForce().mutex);
    return InForce().params;
}

TScopedClientParams::TScopedClientParams(const std::function<void(TClientParams &)> &change)
{
    TClientParams changed = ClientParams();
    before_ = changed;
    change(changed);
    std::lock_guard lock(InForce().mutex);
    InForce().params = std::move(changed);
}

TScopedClientParams::~TScopedClientParams()
{
    std::lock_guard lock(InForce().mutex);
    InForce().params = std::move(before_);
}
