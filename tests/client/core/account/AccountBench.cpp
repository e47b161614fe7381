// How long StartAccountQuery keeps the UI thread while every server is
// silent (it must return at once), and what one attempt and a digest cost.
#include <benchmark/benchmark.h>

#include "AccountTestSupport.h"
#include "client/core/Umd5.h"

using namespace accounttest;
using namespace fake;

namespace {

void StartAccountQueryWhileAllServersAreSilent(benchmark::State &state)
{
    FakeAccountService service;
    service.SetBehaviours({SilentBehaviour(), SilentBehaviour(), SilentBehaviour()});
    const TAccessInetParam param = ParamFor(service);
    accounttest::Query() = TAccountQuery();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool started = accounttest::Query().Start(param);
        const auto took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        if (!started) {
            state.SkipWithError("a query was still running");
            break;
        }
        // Let the silent servers go one after another so the query ends quickly.
        while (!Receiver().Wait(std::chrono::milliseconds(20)))
            for (int n = 1; n <= kAccountServers; ++n)
                service.DropConnections(n);
    }
}
BENCHMARK(StartAccountQueryWhileAllServersAreSilent)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

void OneAttemptWithTheDemoCard(benchmark::State &state)
{
    FakeAccountService service;
    const std::string server = service.Address(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(QueryAccountServer(server, "stat.php", "abonent", "Pa55word", true));
    service.Log().Clear();
}
BENCHMARK(OneAttemptWithTheDemoCard)->Unit(benchmark::kMicrosecond);

void DigestOfAPassword(benchmark::State &state)
{
    const std::string password(static_cast<std::size_t>(state.range(0)), 'p');
    for (auto _ : state)
        benchmark::DoNotOptimize(Md5Hex(password));
}
BENCHMARK(DigestOfAPassword)->Arg(8)->Arg(56)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
