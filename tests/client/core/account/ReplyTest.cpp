// What a reply gives: which replies count as an answer, and the answer text
// the window reads (the body's lines, each followed by LF CR).
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "client/core/HttpInet.h"
#include "tools/ScriptedReplies.h"

using namespace accounttest;
using namespace fake;
using namespace std::string_literals;

namespace {

// Sends scripted replies from server 1 and judges them by where the query ends up: a reply that
// counts gives its own text, one that does not gives server 2's. The first table varies the body
// and its framing, the second writes raw bytes to vary the head, and both run through the same
// test. A last test checks a reply close to the size limit. The card is 39 bytes long, and the
// chunk sizes written out for the chunked cases add up to that, so a change to its text needs new
// sizes there.
const std::string kCard = "<?xml version=\"1.0\"?>\r\n<a><card/></a>\r\n";
const std::string kCardAnswer = "<?xml version=\"1.0\"?>\n\r<a><card/></a>\n\r";
// Server 2 answers whenever server 1 gives no answer.
const std::string kSecond = "second\n\r";

// A page whose lines all end in CR LF, as its answer text.
std::string AnswerOf(const AccountBehaviour &page)
{
    std::string text = page.reply.body;
    // Both pairs are two bytes long, so replacing in place moves nothing. The search goes on
    // behind the swapped pair, since the CR just written could otherwise form a new CR LF with an
    // LF after it.
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        text.replace(at, 2, "\n\r");
    return text;
}

// Only server 1 differs between cases. A refused connection gives {2} in asked, because no request
// ever arrives at server 1.
struct ReplyCase {
    std::string name;
    AccountBehaviour server1;
    std::string answer;     // the answer of the ready result
    std::vector<int> asked; // {1}: server 1's reply counted; {1, 2}: it did not
};

// GoogleTest picks this up to print a case by its name; without it the struct would be shown as
// raw bytes.
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplyTable : public QueryTest<::testing::TestWithParam<ReplyCase>> {};

TEST_P(ReplyTable, CountsAsAnAnswerOrMovesOn)
{
    FakeAccountService service;
    // Server 2 has a text of its own, so the answer tells which server it came from. Server 3
    // refuses, so a query that wrongly passed over server 2 would end as failed.
    service.SetBehaviours({GetParam().server1, BodyBehaviour("second\r\n"), RefusedBehaviour()});
    const QueryOutcome outcome = RunQuery(service, ParamFor(service));
    // The query ends ready in either event, so it is the answer and the servers asked that tell a
    // counted reply from a rejected one.
    EXPECT_EQ(outcome.ending, "ready");
    EXPECT_EQ(outcome.answer, GetParam().answer);
    EXPECT_EQ(outcome.asked, GetParam().asked);
}

// A reply counts once its body is complete and holds at least one line, even an empty one: "\r\n"
// gives "\n\r", while an empty body moves on. The status code does not matter. CR LF is one line
// end but LF CR is two, so "a\n\rb\n\r" reads as "a", "", "b", "". Text stops at a NUL:
// "ab\r\ncd\0ef\r\ngh" gives the lines "ab" and "cd". Those literals need the s suffix, or they
// would be cut at the NUL before being sent.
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

// The bytes given, as the pieces a server writes one after another, then
// the connection closes: heads that no framing of the fake server produces.
AccountBehaviour WireBehaviour(std::vector<std::string> pieces)
{
    auto script = std::make_shared<WireScript>();
    // The lambda owns the pieces and keeps no position of its own: the index alone picks what is
    // sent, and an index past the last piece ends the script.
    script->piece = [pieces = std::move(pieces)](std::size_t index) -> std::optional<WirePiece> {
        if (index >= pieces.size())
            return std::nullopt;
        return WirePiece{pieces[index]};
    };
    Reply reply;
    reply.script = std::move(script);
    return Answering(std::move(reply));
}

// A head of the given lines, each ended by lineEnd, then the card with its
// length (or, with no length, ended by the close).
AccountBehaviour HeadThenCard(const std::vector<std::string> &lines, const std::string &lineEnd = "\n",
                              bool length = true)
{
    // With "HTTP/1.1 200" and the default line end this builds "HTTP/1.1 200\nContent-Length:
    // 39\n\n" and then the card. lineEnd applies to the head alone; the card keeps its CR LF.
    std::string head;
    for (const std::string &line : lines)
        head += line + lineEnd;
    if (length)
        head += "Content-Length: " + std::to_string(kCard.size()) + lineEnd;
    // The extra lineEnd is the empty line that closes the head. It all goes out as one piece;
    // cases that need a split inside the head call WireBehaviour themselves.
    return WireBehaviour({head + lineEnd + kCard});
}

// The card in two chunks of 16 and 23 (hexadecimal 17) bytes.
const std::string kChunkedCard = "10\r\n" + kCard.substr(0, 16) + "\r\n17\r\n" + kCard.substr(16) + "\r\n0\r\n\r\n";

// Heads as small and old servers write them: a tolerant reader (curl, a
// browser) takes each as the card it carries; what is not a reply at all
// still moves on to the next server.
INSTANTIATE_TEST_SUITE_P(
    SloppyHeads, ReplyTable,
    ::testing::Values(
        ReplyCase{"StatusCodeWithoutReason", HeadThenCard({"HTTP/1.1 200"}, "\r\n"), kCardAnswer, {1}},
        ReplyCase{"BareLfLineEnds", HeadThenCard({"HTTP/1.1 200 OK", "Content-Type: text/plain"}), kCardAnswer, {1}},
        ReplyCase{"Http10BareLfBodyToTheClose",
                  HeadThenCard({"HTTP/1.0 200 OK", "Content-Type: text/plain"}, "\n", false),
                  kCardAnswer,
                  {1}},
        ReplyCase{"BareLfCodeAlone", HeadThenCard({"HTTP/1.0 200"}), kCardAnswer, {1}},
        ReplyCase{"SpaceWithoutReason", HeadThenCard({"HTTP/1.1 200 "}, "\r\n"), kCardAnswer, {1}},
        ReplyCase{
            "ObsFoldedHeader", HeadThenCard({"HTTP/1.1 200 OK", "X-Note: one", " two"}, "\r\n"), kCardAnswer, {1}},
        ReplyCase{"ObsFoldedHeaderBareLf", HeadThenCard({"HTTP/1.1 200 OK", "X-Note: one", "\ttwo"}), kCardAnswer, {1}},
        ReplyCase{"Status500WithACard", HeadThenCard({"HTTP/1.1 500 Internal Server Error"}, "\r\n"), kCardAnswer, {1}},
        ReplyCase{"MixedLineEnds",
                  WireBehaviour({"HTTP/1.1 200\r\nContent-Type: text/plain\nContent-Length: " +
                                 std::to_string(kCard.size()) + "\r\n\n" + kCard}),
                  kCardAnswer,
                  {1}},
        ReplyCase{"HeadInPiecesSplitInsideLineEnds",
                  WireBehaviour({"HTTP/1.1 200\r", "\nContent-Length: " + std::to_string(kCard.size()) + "\r", "\n\r",
                                 "\n" + kCard}),
                  kCardAnswer,
                  {1}},
        ReplyCase{"ChunkedAfterABareLfHead",
                  WireBehaviour({"HTTP/1.1 200\nTransfer-Encoding: chunked\n\n" + kChunkedCard}),
                  kCardAnswer,
                  {1}},
        ReplyCase{"ContinueBareLfThenTheReply",
                  WireBehaviour({"HTTP/1.1 100\n\nHTTP/1.1 200\nContent-Length: " + std::to_string(kCard.size()) +
                                 "\n\n" + kCard}),
                  kCardAnswer,
                  {1}},
        // Refused, as before.
        ReplyCase{"BodyWithoutAStatusLine", WireBehaviour({kCard}), kSecond, {1, 2}},
        ReplyCase{"TwoDigitCode", HeadThenCard({"HTTP/1.1 20"}), kSecond, {1, 2}},
        ReplyCase{"FourDigitCode", HeadThenCard({"HTTP/1.1 2000"}), kSecond, {1, 2}},
        ReplyCase{"CodeRunIntoTheReason", HeadThenCard({"HTTP/1.1 200OK"}), kSecond, {1, 2}},
        ReplyCase{"NoVersion", HeadThenCard({"200 OK"}), kSecond, {1, 2}},
        ReplyCase{"EmptyLineBeforeTheStatusLine", HeadThenCard({"", "HTTP/1.1 200"}), kSecond, {1, 2}},
        ReplyCase{"EmptyLineAfterAnInterimReply",
                  WireBehaviour({"HTTP/1.1 100\n\n\r\nHTTP/1.1 200\nContent-Length: " + std::to_string(kCard.size()) +
                                 "\n\n" + kCard}),
                  kSecond,
                  {1, 2}},
        ReplyCase{"HeaderWithoutColon", HeadThenCard({"HTTP/1.1 200", "Content-Type text/plain"}), kSecond, {1, 2}},
        ReplyCase{"BadChunkSize",
                  WireBehaviour({"HTTP/1.1 200\nTransfer-Encoding: chunked\n\nzz\r\n" + kCard + "\r\n0\r\n\r\n"}),
                  kSecond,
                  {1, 2}},
        ReplyCase{"HeadOverItsCapInLongLine", Answering(LongHeaderLineReply(1024 * 1024)), kSecond, {1, 2}},
        ReplyCase{"HeadOverItsCapInShortBareLfLines",
                  HeadThenCard(
                      [] {
                          // Built by a lambda called on the spot, so that the list can stand
                          // inside the table. The 8000 header lines take 7 to 10 bytes each with
                          // their LF, about 78 900 bytes together, so a limit on the length of a
                          // single line would not refuse this head; its total size has to be
                          // limited.
                          std::vector<std::string> lines{"HTTP/1.1 200"};
                          for (int i = 0; i < 8000; ++i)
                              lines.push_back("X-" + std::to_string(i) + ": v");
                          return lines;
                      }()),
                  kSecond,
                  {1, 2}},
        ReplyCase{"HeadEndedByTheClose", WireBehaviour({"HTTP/1.1 200\nContent-Length: 3\n"}), kSecond, {1, 2}}),
    [](const auto &info) { return info.param.name; });

// Some 19 000 lines of many lengths, in chunks, filling all but the last
// line's worth of the largest answer allowed.
TEST(LargeReply, ArrivesWhole)
{
    // This test has no fixture to reset the shared query, and a server remembered from an earlier
    // test would be asked first.
    accounttest::Query() = TAccountQuery();
    std::string body, answer;
    for (int i = 0;; ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(i % 90, 'x');
        // The 2 stands for the line end. Checking before appending keeps the body within the
        // limit, and the answer has the same size because CR LF and LF CR are equally long.
        if (body.size() + line.size() + 2 > kMaxAccountAnswer)
            break;
        body += line + "\r\n";
        answer += line + "\n\r";
    }
    FakeAccountService service;
    // With the other servers refusing, a reply rejected for its size would end the query as failed
    // rather than be covered by another server's answer.
    service.SetBehaviours({BodyBehaviour(body, Framing::Chunked), RefusedBehaviour(), RefusedBehaviour()});
    const QueryOutcome outcome = RunQuery(service, ParamFor(service));
    EXPECT_EQ(outcome.ending, "ready");
    // Compared inside EXPECT_TRUE so that a mismatch reports the size received instead of printing
    // both long texts.
    EXPECT_TRUE(outcome.answer == answer) << "answer of " << outcome.answer.size() << " bytes differs";
}

} // namespace
