// Broken answers are reported by the result code alone: the XML parser's
// messages never reach standard error, also when several threads decode at
// once.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AccountCard.h"
#include "TestEnv.h"
#include "client/core/Account.h"

using namespace cards;

namespace {

// An answer's text paired with the code DecodeAccountAnswer must return for it, so the quiet run
// also proves that each text was really judged.
struct Answer {
    std::string text;
    int code;
};

// Answers that make the parser complain in every way it knows.
std::vector<Answer> Answers()
{
    // The well-formed card is the base for the broken ones: cutting its last 20 bytes or putting
    // bad bytes in field 0 changes one thing at a time.
    const std::string good = CardOf(Values());
    return {
        {good, ACC_OK},
        {"<html><body><p>Error<br></body></html>\n\r", ACC_BAD_FORMAT},
        {good.substr(0, good.size() - 20), ACC_BAD_FORMAT},
        {CardOf(Values({{0, "\xC3\x28"}})), ACC_BAD_FORMAT},
        {CardOf(Values({{0, "\x98"}}), {.declaration = R"(<?xml version="1.0" encoding="windows-1251"?>)"}),
         ACC_BAD_FORMAT},
        {CardOf(Values(), {.declaration = R"(<?xml version="1.0" encoding="x-unknown"?>)"}), ACC_BAD_FORMAT},
        {CardOf(Values({{0, "&undeclared;"}})), ACC_BAD_FORMAT},
        {"<!DOCTYPE a SYSTEM \"file:///nonexistent/x.dtd\"><a><c><e><n/>&u;</e></c></a>", ACC_BAD_FORMAT},
        {"<!DOCTYPE a [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><a>&a;</a>", ACC_BAD_FORMAT},
        {"<a><x:b/></a>", ACC_BAD_FORMAT},
        {"<a xmlns:x=\"not a uri\"><x:b/></a>", ACC_BAD_FORMAT},
        {"<?xml version=\"9.9\"?><a/>", ACC_BAD_FORMAT},
        {std::string("<a>\0</a>", 8), ACC_BAD_FORMAT},
    };
}

TEST(DecodeQuietly, NothingReachesStandardErrorFromAnyThread)
{
    testsupport::TempDir dir;
    const std::vector<Answer> answers = Answers();
    // Set up after the answers are built and before the first decode, so it covers the output of
    // all four threads.
    testsupport::StderrCapture capture(dir.path() / "stderr.txt");

    auto decodeAll = [&answers](std::vector<int> &codes) {
        for (int round = 0; round < 20; ++round) {
            for (const Answer &answer : answers) {
                // A fresh card for each call, so nothing decoded from one answer carries over to
                // the next.
                TAccountData data;
                codes.push_back(DecodeAccountAnswer(answer.text, data));
            }
        }
    };
    // Sized before the threads start: each writes only to its own element, so no lock is needed
    // and the references stay valid.
    std::vector<std::vector<int>> codes(4);
    std::vector<std::thread> threads;
    // Starts at 1 because the test's own thread fills codes[0] while the others run.
    for (size_t t = 1; t < codes.size(); ++t)
        threads.emplace_back(decodeAll, std::ref(codes[t]));
    decodeAll(codes[0]);
    // The joins must come before the capture and the codes are read; until then the threads may
    // still be writing.
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(capture.Captured(), "");
    for (const std::vector<int> &threadCodes : codes) {
        ASSERT_EQ(threadCodes.size(), 20 * answers.size());
        // Each thread goes through the 13 answers in order, 20 times, giving 260 codes; code 27
        // belongs to answer 27 % 13 = 1, in the third round.
        for (size_t i = 0; i < threadCodes.size(); ++i)
            EXPECT_EQ(threadCodes[i], answers[i % answers.size()].code) << "answer " << i % answers.size();
    }
}

} // namespace
