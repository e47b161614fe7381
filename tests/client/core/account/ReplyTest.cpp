// What a reply gives: which replies count as an answer, and the answer text
// the window reads (the body's lines, each followed by LF CR).
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "client/core/HttpInet.h"

using namespace accounttest;
using namespace fake;
using namespace std::string_literals;

namespace {

const std::string kCard = "<?xml version=\"1.0\"?>\r\n<a><card/></a>\r\n";
const std::string kCardAnswer = "<?xml version=\"1.0\"?>\n\r<a><card/></a>\n\r";
// Server 2 answers whenever server 1 gives no answer.
const std::string kSecond = "second\n\r";

// A page whose lines all end in CR LF, as its answer text.
std::string AnswerOf(const AccountBehaviour &page)
{
    std::string text = page.reply.body;
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        text.replace(at, 2, "\n\r");
    return text;
}

struct ReplyCase {
    std::string name;
    AccountBehaviour server1;
    std::string answer;     // what AccountAnswer holds on WM_ACCOUNTREADY
    std::vector<int> asked; // {1}: server 1's reply counted; {1, 2}: it did not
};

class ReplyTable : public QueryTest<::testing::TestWithParam<ReplyCase>> {};

TEST_P(ReplyTable, CountsAsAnAnswerOrMovesOn)
{
    FakeAccountService service;
    service.SetBehaviours({GetParam().server1, BodyBehaviour("second\r\n"), RefusedBehaviour()});
    const QueryOutcome outcome = RunQuery(service, ParamFor(service));
    EXPECT_EQ(MessageName(outcome.message), "WM_ACCOUNTREADY");
    EXPECT_EQ(outcome.answer, GetParam().answer);
    EXPECT_EQ(outcome.asked, GetParam().asked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyTable,
    ::testing::Values(
        ReplyCase{"RefusalZeroCrLf", BodyBehaviour("0\r\n"), "0\n\r", {1}},
        ReplyCase{"CrLfAloneIsOneEmptyLine", BodyBehaviour("\r\n"), "\n\r", {1}},
        ReplyCase{"ContentLengthZeroMovesOn", BodyBehaviour(""), kSecond, {1, 2}},
        ReplyCase{"Status404PageCounts", ErrorPageBehaviour(404), AnswerOf(ErrorPageBehaviour(404)), {1}},
        ReplyCase{"Status500PageCounts", ErrorPageBehaviour(500), AnswerOf(ErrorPageBehaviour(500)), {1}},
        ReplyCase{"SilenceAfterTheHeadFailsAfterTheWait", StallBehaviour(), kSecond, {1, 2}},
        ReplyCase{"PartOfABodyThenSilenceFails", BodyBehaviour("0\r\n", Framing::Stall), kSecond, {1, 2}},
        ReplyCase{"SilentServerFailsAfterTheWait", SilentBehaviour(), kSecond, {1, 2}},
        ReplyCase{"ShortBodyFails", BodyBehaviour(kCard, Framing::Short), kSecond, {1, 2}},
        ReplyCase{"RefusedConnectionFails", RefusedBehaviour(), kSecond, {2}},
        ReplyCase{"NulByteEndsTheText", BodyBehaviour("ab\r\ncd\0ef\r\ngh"s), "ab\n\rcd\n\r", {1}},
        ReplyCase{"BodyStartingWithNulHoldsNoLine", BodyBehaviour("\0abc\r\n"s), kSecond, {1, 2}},
        ReplyCase{"EveryKindOfLineEnd", BodyBehaviour("a\nb\rc\r\n\r\nd"), "a\n\rb\n\rc\n\r\n\rd\n\r", {1}},
        ReplyCase{"LfCrIsTwoLineEnds", BodyBehaviour("a\n\rb\n\r"), "a\n\r\n\rb\n\r\n\r", {1}},
        ReplyCase{"LastLineWithoutLineEnd", BodyBehaviour("abc"), "abc\n\r", {1}},
        ReplyCase{"BytesPassUnchanged", BodyBehaviour("\xff\xfe\x01 Иванов\r\n"), "\xff\xfe\x01 Иванов\n\r", {1}},
        ReplyCase{"ChunkedBody", BodyBehaviour(kCard, Framing::Chunked), kCardAnswer, {1}},
        ReplyCase{"ContinueThenTheReply", *AccountBehaviourNamed("continue", kCard), kCardAnswer, {1}},
        ReplyCase{"BodyEndedByClosing", BodyBehaviour(kCard, Framing::Close), kCardAnswer, {1}}),
    [](const auto &info) { return info.param.name; });

// Some 19 000 lines of many lengths, in chunks, filling all but the last
// line's worth of the largest answer allowed.
TEST(LargeReply, ArrivesWhole)
{
    LastGoodServer = -1;
    std::string body, answer;
    for (int i = 0;; ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(i % 90, 'x');
        if (body.size() + line.size() + 2 > kMaxAccountAnswer)
            break;
        body += line + "\r\n";
        answer += line + "\n\r";
    }
    FakeAccountService service;
    service.SetBehaviours({BodyBehaviour(body, Framing::Chunked), RefusedBehaviour(), RefusedBehaviour()});
    const QueryOutcome outcome = RunQuery(service, ParamFor(service));
    EXPECT_EQ(MessageName(outcome.message), "WM_ACCOUNTREADY");
    EXPECT_TRUE(outcome.answer == answer) << "answer of " << outcome.answer.size() << " bytes differs";
}

} // namespace
