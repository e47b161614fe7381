// Peak resident memory of one account attempt: a normal card against an
// endless answer (plain and chunked), which ends at the 1 MiB cap. Each runs
// in a process of its own, so that the numbers show whether memory stays flat
// whatever the server sends.
//   bvx_bench_answer_bounds
#include <chrono>
#include <cstdio>
#include <string>

#include "Subprocess.h"
#include "TestEnv.h"
#include "client/core/Account.h"
#include "client/core/HttpInet.h"
#include "platform/Paths.h"
#include "tools/FakeHttpServer.h"
#include "tools/ScriptedReplies.h"

namespace {

// The child: one attempt with the client's own bounds; its peak resident
// memory in KiB and the answer's size, on standard output.
int Ask(const std::string &server)
{
    const std::string answer = QueryAccountServer(server, "stat.php", "user", "secret", false);
    std::printf("%ld %zu\n", testsupport::PeakResidentKiB(), answer.size());
    return 0;
}

struct Measurement {
    long peakKiB = -1;
    std::size_t answerBytes = 0;
    double seconds = 0;
};

Measurement MeasureInChild(const std::string &server)
{
    const auto start = std::chrono::steady_clock::now();
    const testsupport::RunResult run = testsupport::Run({platform::ExecutablePath().string(), "ask", server});
    Measurement m;
    if (run.status != 0 || std::sscanf(run.output.c_str(), "%ld %zu", &m.peakKiB, &m.answerBytes) != 2)
        m.peakKiB = -1;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "ask")
        return Ask(argv[2]);

    struct Row {
        const char *label;
        fake::Reply reply;
        bool answers; // expected
    };
    const Row rows[] = {
        {"a card (1 KiB)", fake::FramedReply(std::string(1000, 'c') + "\r\n"), true},
        {"endless, no length", fake::EndlessClosingReply(), false},
        {"endless, chunked", fake::EndlessChunkedReply(), false},
    };
    int result = 0;
    std::printf("%-24s %14s %10s  %s\n", "account answer", "peak RSS", "time", "outcome");
    for (const Row &row : rows) {
        fake::FakeHttpServer server([&](const fake::RecordedRequest &) { return row.reply; });
        const Measurement m = MeasureInChild(server.Address());
        if (m.peakKiB < 0 || (m.answerBytes > 0) != row.answers) {
            std::printf("%-24s unexpected: %zu bytes of answer\n", row.label, m.answerBytes);
            result = 1;
            continue;
        }
        std::printf("%-24s %10.1f MiB %8.2f s  %s\n", row.label, m.peakKiB / 1024.0, m.seconds,
                    row.answers ? "answered" : "no answer: ended at the 1 MiB cap");
    }
    return result;
}
