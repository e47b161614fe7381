// The bounds of one attempt: every byte received restarts the data wait, an
// answer over 1 MiB and an attempt over its deadline are no answer, and a
// hostile server ends in the failure of its attempt, the next server asked.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "AccountTestSupport.h"
#include "client/core/HttpInet.h"
#include "tools/ScriptedReplies.h"

using namespace accounttest;
using namespace fake;
using std::chrono::milliseconds;

namespace {

const std::string kCard = "<card>answer</card>\r\n";
const std::string kCardAnswer = "<card>answer</card>\n\r";
const std::string kSecond = "second\n\r";

// ---- The data wait -------------------------------------------------------------

// A wait long enough that 0.4 of it covers a busy machine's scheduling.
constexpr milliseconds kWait{2000};

milliseconds Of(double share)
{
    return milliseconds(static_cast<long>(share * kWait.count()));
}

struct PauseCase {
    std::string name;
    std::vector<milliseconds> pauses; // before the status line, the rest of the head, the body (PausedReply)
    bool answers;
};

using DataWait = QueryTest<::testing::TestWithParam<PauseCase>>;

TEST_P(DataWait, EveryByteReceivedRestartsTheWait)
{
    FakeAccountService service;
    service.SetBehaviours({Answering(PausedReply(kCard, GetParam().pauses)), RefusedBehaviour(), RefusedBehaviour()});
    const QueryOutcome outcome = RunQuery(service, ParamFor(service, false, Bounds(kWait)));
    EXPECT_EQ(outcome.ending, GetParam().answers ? "ready" : "failed");
    EXPECT_EQ(outcome.answer, GetParam().answers ? kCardAnswer : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataWait,
    ::testing::Values(PauseCase{"HeadAfterSixTenthsThenBodyAfterSixTenths", {Of(0.6), Of(0.6)}, true},
                      PauseCase{"StatusLineHeadersAndBodyEachAfterSixTenths", {Of(0.6), Of(0.6), Of(0.6)}, true},
                      PauseCase{"SilenceBeforeTheStatusLineFails", {Of(1.2), Of(0)}, false},
                      PauseCase{"SilenceInsideTheHeadFails", {Of(0), Of(1.2), Of(0)}, false},
                      PauseCase{"SilenceBeforeTheBodyFails", {Of(0), Of(1.2)}, false}),
    [](const auto &info) { return info.param.name; });

// ---- Hostile servers -------------------------------------------------------------

// Server 1 misbehaves; server 2 answers "second" whenever server 1 gives no answer.
struct HostileCase {
    std::string name;
    Reply reply;
    std::string answer;
    std::vector<int> asked;
};

std::string OneLongLine(std::size_t bytes)
{
    return std::string(bytes - 2, 'a') + "\r\n";
}

// A data wait of 1 s and an attempt's deadline of 3 s.
template <typename Base = ::testing::Test>
class HostileTest : public QueryTest<Base> {
protected:
    static TAccessInetParam HostileParamFor(const FakeAccountService &service)
    {
        return ParamFor(service, false, Bounds(milliseconds(1000), milliseconds(3000)));
    }
};

class Hostile : public HostileTest<::testing::TestWithParam<HostileCase>> {};
using AllHostile = HostileTest<>;

TEST_P(Hostile, EndsInTheFailureOfItsAttemptAndTheNextServerIsAsked)
{
    FakeAccountService service;
    // Server 3 is where the redirect points: it must never be asked.
    service.SetBehaviours({Answering(GetParam().reply), BodyBehaviour("second\r\n"), CardBehaviour(kCard)});
    const QueryOutcome outcome = RunQuery(service, HostileParamFor(service));
    EXPECT_EQ(outcome.ending, "ready");
    EXPECT_TRUE(outcome.answer == GetParam().answer) << "answer of " << outcome.answer.size() << " bytes";
    EXPECT_EQ(outcome.asked, GetParam().asked);
}

std::string ManyLinesAnswer(std::size_t lines)
{
    std::string answer;
    for (std::size_t i = 0; i < lines; ++i)
        answer += "x\n\r";
    return answer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hostile,
    ::testing::Values(
        // A byte just inside every data wait: only the attempt's deadline ends it.
        HostileCase{"OneByteJustInsideTheDataWaitForEver", TrickleReply(milliseconds(400)), kSecond, {1, 2}},
        HostileCase{"EndlessChunkedBody", EndlessChunkedReply(), kSecond, {1, 2}},
        HostileCase{"EndlessBodyUntilClosing", EndlessClosingReply(), kSecond, {1, 2}},
        HostileCase{"ChunkSizeNotHexadecimal", BadChunkSizeReply("zz"), kSecond, {1, 2}},
        HostileCase{"ChunkSizeNegative", BadChunkSizeReply("-1"), kSecond, {1, 2}},
        HostileCase{"ChunkSizeOverflowing64Bits", BadChunkSizeReply("1ffffffffffffffff"), kSecond, {1, 2}},
        HostileCase{"ChunkSizeMissing", BadChunkSizeReply(""), kSecond, {1, 2}},
        HostileCase{"ChunkSizeOverTheCap", BadChunkSizeReply("100001"), kSecond, {1, 2}},
        HostileCase{"HundredThousandLinesArriveWhole", ManyLinesReply(100000), ManyLinesAnswer(100000), {1}},
        HostileCase{"HeaderLineOfOneMiB", LongHeaderLineReply(1024 * 1024), kSecond, {1, 2}},
        HostileCase{"ResetInMidBody", ResetMidBodyReply(), kSecond, {1, 2}},
        // A redirect is not followed: an empty one is no answer, one with a
        // body is that body, whatever the status.
        HostileCase{"RedirectIsNotFollowed", RedirectReply(302, "http://127.0.0.1:1/stat.php"), kSecond, {1, 2}},
        HostileCase{"RedirectBodyIsTheAnswer",
                    RedirectReply(301, "http://127.0.0.1:1/stat.php", "moved\r\n"),
                    "moved\n\r",
                    {1}},
        // The answer's cap: 1 MiB arrives whole, one byte more is no answer,
        // however the body is framed.
        HostileCase{"AnswerOfExactlyOneMiB",
                    FramedReply(OneLongLine(kMaxAccountAnswer), Framing::Length),
                    std::string(kMaxAccountAnswer - 2, 'a') + "\n\r",
                    {1}},
        HostileCase{"AnswerOfOneMiBInChunks",
                    FramedReply(OneLongLine(kMaxAccountAnswer), Framing::Chunked),
                    std::string(kMaxAccountAnswer - 2, 'a') + "\n\r",
                    {1}},
        HostileCase{
            "LengthOverOneMiB", FramedReply(OneLongLine(kMaxAccountAnswer + 1), Framing::Length), kSecond, {1, 2}},
        HostileCase{
            "ChunksOverOneMiB", FramedReply(OneLongLine(kMaxAccountAnswer + 1), Framing::Chunked), kSecond, {1, 2}},
        HostileCase{
            "ClosingBodyOverOneMiB", FramedReply(OneLongLine(kMaxAccountAnswer + 1), Framing::Close), kSecond, {1, 2}}),
    [](const auto &info) { return info.param.name; });

// Every server hostile at once: the query still ends, with no answer.
TEST_F(AllHostile, EveryServerHostileEndsInFailure)
{
    FakeAccountService service;
    service.SetBehaviours({Answering(TrickleReply(milliseconds(400))), Answering(EndlessChunkedReply()),
                           Answering(LongHeaderLineReply(1024 * 1024))});
    const QueryOutcome outcome = RunQuery(service, HostileParamFor(service));
    EXPECT_EQ(outcome.ending, "failed");
    EXPECT_EQ(outcome.answer, "");
    EXPECT_EQ(outcome.asked, (std::vector<int>{1, 2, 3}));
}

} // namespace
