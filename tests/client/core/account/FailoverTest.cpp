// Which servers a query asks, in what order, and what it remembers.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <system_error>

#include "AccountTestSupport.h"

using namespace accounttest;
using namespace fake;

namespace {

// Runs real queries against a fake provider whose servers can each be told how to behave, and
// checks how a query passes from one server to the next. The table cases run queries in a row on
// one service, so the server remembered by one round decides where the next begins. The later
// tests call Start() directly and collect results through the shared Receiver(), with the query
// object replaced before each test. The card ends in CR LF on the wire, while the expected answers
// hold the same line ended by LF CR.
const std::string kCard = "<card>answer</card>\r\n";

AccountBehaviour Card()
{
    return CardBehaviour(kCard);
}
// An empty body holds no line, so the query takes it as no answer and goes on to the next server.
AccountBehaviour Empty()
{
    return BodyBehaviour("");
}
AccountBehaviour Short()
{
    return *AccountBehaviourNamed("short", kCard);
}

// One query and what must come of it. asked lists just the servers that received a request: with
// servers 1 and 2 refusing connections and server 3 answering, it is {3}, not {1, 2, 3}.
// lastGoodServer is -1 after a query that no server answered.
struct Round {
    std::array<AccountBehaviour, kAccountServers> servers;
    std::vector<int> asked;
    std::string ending; // "ready" or "failed"
    int lastGoodServer;
};

struct FailoverCase {
    std::string name;
    std::vector<Round> rounds; // queries in a row, starting with no server remembered
};

class Failover : public QueryTest<::testing::TestWithParam<FailoverCase>> {};

TEST_P(Failover, AsksServersInOrderAndRemembersTheOneThatAnswered)
{
    FakeAccountService service(kCard);
    for (std::size_t i = 0; i < GetParam().rounds.size(); ++i) {
        const Round &round = GetParam().rounds[i];
        SCOPED_TRACE("query " + std::to_string(i + 1));
        // The service lives through all rounds while the behaviours change, so a server that
        // answered one query can fail the next.
        service.SetBehaviours(round.servers);
        const QueryOutcome outcome = RunQuery(service, ParamFor(service));
        EXPECT_EQ(outcome.ending, round.ending);
        EXPECT_EQ(outcome.asked, round.asked);
        EXPECT_EQ(outcome.lastGoodServer, round.lastGoodServer);
        // A failed query must hand over an empty answer, even when one of its servers sent part of
        // a body.
        EXPECT_EQ(outcome.answer, round.ending == "ready" ? "<card>answer</card>\n\r" : "");
    }
}

// Server 1 gives nothing and server 2 answers, which leaves 2 remembered for the round that
// follows. kCard has to stay defined above this constant, since Card() reads it while the constant
// is initialised.
const Round kServer2Remembered = {{Empty(), Card(), Card()}, {1, 2}, "ready", 2};

// The remembered server goes first, then the others from 1 upwards without asking it twice: with 2
// remembered and failing, the order is 2, 1, 3. In the second query of
// RefusedServersAreSkippedOver server 3 is remembered but refuses, so the request lands on server
// 1, which is then remembered instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failover,
    ::testing::Values(FailoverCase{"RememberedServerAnswersWithOneRequest",
                                   {kServer2Remembered, {{Card(), Card(), Card()}, {2}, "ready", 2}}},
                      FailoverCase{"RememberedServerFailsAndServer1Answers",
                                   {kServer2Remembered, {{Card(), Empty(), Card()}, {2, 1}, "ready", 1}}},
                      FailoverCase{"RememberedServerFailsThenServer3Answers",
                                   {kServer2Remembered, {{Short(), StallBehaviour(), Card()}, {2, 1, 3}, "ready", 3}}},
                      FailoverCase{"AllFailAfterRememberedThenNextQueryStartsAt1",
                                   {kServer2Remembered,
                                    {{Empty(), Short(), StallBehaviour()}, {2, 1, 3}, "failed", -1},
                                    {{Card(), Card(), Card()}, {1}, "ready", 1}}},
                      FailoverCase{
                          "FirstQueryWithAllServersSilent",
                          {{{SilentBehaviour(), SilentBehaviour(), SilentBehaviour()}, {1, 2, 3}, "failed", -1}}},
                      FailoverCase{"RefusedServersAreSkippedOver",
                                   {{{RefusedBehaviour(), RefusedBehaviour(), Card()}, {3}, "ready", 3},
                                    {{Card(), Card(), RefusedBehaviour()}, {1}, "ready", 1}}},
                      FailoverCase{"NoServerListening",
                                   {{{RefusedBehaviour(), RefusedBehaviour(), RefusedBehaviour()}, {}, "failed", -1}}}),
    [](const auto &info) { return info.param.name; });

// ---- One query at a time -------------------------------------------------------

class OneQueryAtATime : public ::testing::Test {
protected:
    // The tests share one query object, so a fresh one is assigned to forget the server an earlier
    // test left remembered.
    void SetUp() override { accounttest::Query() = TAccountQuery(); }
};

TEST_F(OneQueryAtATime, SecondStartIsRefusedWhileTheFirstRunsAndAcceptedOnItsResult)
{
    FakeAccountService service(kCard);
    service.SetBehaviours({SilentBehaviour(), Card(), Card()});
    const TAccessInetParam param = ParamFor(service);
    ASSERT_TRUE(accounttest::Query().Start(param));
    // Server 1 holds the first query (for the full data wait) until it lets go.
    ASSERT_TRUE(service.Log().WaitForCount(1, std::chrono::minutes(1)));
    EXPECT_FALSE(accounttest::Query().Start(param));
    EXPECT_FALSE(accounttest::Query().Start(param));
    // Once its connection is dropped, server 1 has failed without an answer and the first query
    // moves on to server 2, hence {1, 2} below.
    service.DropConnections(1);

    const std::optional<Delivery> first = Receiver().Wait();
    EXPECT_EQ(Ending(first), "ready");
    EXPECT_EQ(first ? first->result.Answer : "", "<card>answer</card>\n\r");
    EXPECT_EQ(accounttest::Query().LastGoodServer(), 2);
    EXPECT_EQ(service.ServersAsked(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Receiver().Pending(), 0u) << "a refused start must hand over nothing";

    // Idle again: the next start is accepted and asks the remembered server.
    const QueryOutcome next = RunQuery(service, param);
    EXPECT_EQ(next.ending, "ready");
    EXPECT_EQ(next.asked, std::vector<int>{2});
}

// Whether the start made while a result was handled was accepted.
std::atomic<bool> acceptedWhileHandling{false};

TEST_F(OneQueryAtATime, StartMadeWhileHandlingTheResultIsAccepted)
{
    FakeAccountService service(kCard);
    TAccessInetParam first = ParamFor(service);
    first.Done = [next = ParamFor(service)](TAccountResult result) {
        // The flag is set before the result is passed on, so it already holds the outcome when
        // Wait() returns on the test's thread.
        acceptedWhileHandling = accounttest::Query().Start(next);
        Receiver().Receive(std::move(result));
    };
    ASSERT_TRUE(accounttest::Query().Start(first));
    const std::optional<Delivery> handled = Receiver().Wait();
    EXPECT_EQ(Ending(handled), "ready");
    // With no delivery the fallback is this thread's own id, so the check fails instead of reading
    // an empty optional.
    EXPECT_NE(handled ? handled->thread : std::this_thread::get_id(), std::this_thread::get_id())
        << "handed over on the worker's thread";
    ASSERT_TRUE(acceptedWhileHandling);

    // The query started from the result runs and hands over its own.
    EXPECT_EQ(Ending(Receiver().Wait()), "ready");
    EXPECT_EQ(service.ServersAsked(), (std::vector<int>{1, 1}));
    EXPECT_EQ(Receiver().Pending(), 0u);
}

TEST_F(OneQueryAtATime, ThreadThatCannotStartHandsOverFailureAtOnce)
{
    FakeAccountService service(kCard);
    {
        // Throws the error std::thread reports when the system has no thread to give, which brings
        // Start() onto its failure path without using up the machine's threads.
        const TAccountThreadStarter noThreads = [](std::function<void()>) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        EXPECT_TRUE(accounttest::Query().Start(ParamFor(service), noThreads));
        // Counted before Wait() takes the delivery: the result is already there when Start()
        // returns, and the thread id checked below shows it was handed over on the caller's own
        // thread.
        EXPECT_EQ(Receiver().Pending(), 1u) << "handed over before StartAccountQuery returned";
        const std::optional<Delivery> failure = Receiver().Wait();
        EXPECT_EQ(Ending(failure), "failed");
        EXPECT_EQ(failure ? failure->result.Answer : "?", "");
        EXPECT_EQ(failure ? failure->thread : std::thread::id(), std::this_thread::get_id());
        EXPECT_EQ(service.Log().Count(), 0u);
    }

    // The failed start leaves no query running behind it.
    const QueryOutcome next = RunQuery(service, ParamFor(service));
    EXPECT_EQ(next.ending, "ready");
    EXPECT_EQ(next.asked, std::vector<int>{1});
}

TEST_F(OneQueryAtATime, WorkerUsesItsOwnCopyOfTheParameters)
{
    FakeAccountService service(kCard);
    TAccessInetParam param = ParamFor(service);
    ASSERT_TRUE(accounttest::Query().Start(param));
    // The window refills its record at once; the running query must not see it.
    param.Servers[1] = "127.0.0.1:1";
    param.Login = "someone-else";
    EXPECT_EQ(Ending(Receiver().Wait()), "ready");
    const auto requests = service.Log().All();
    ASSERT_EQ(requests.size(), 1u);
    // The login is the one the record held when Start() was called, not the one written
    // afterwards.
    EXPECT_EQ(requests[0].body, "userlogin=abonent&userpasswd=Pa55word");
}

} // namespace
