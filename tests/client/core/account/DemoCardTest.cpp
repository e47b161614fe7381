// The fake provider's demo card, fetched by a real query and decoded as the
// window decodes it: what the demo shows.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"

using namespace accounttest;

TEST(DemoCard, QueriedAndDecodedGivesTheDemoSubscriber)
{
    fake::FakeAccountService service;
    accounttest::Query() = TAccountQuery();
    const QueryOutcome outcome = RunQuery(service, ParamFor(service, true));
    ASSERT_EQ(outcome.ending, "ready");
    TAccountData data;
    ASSERT_EQ(DecodeAccountAnswer(outcome.answer, data), ACC_OK);
    EXPECT_EQ(data.FIO, "Иванов Пётр Сергеевич");
    EXPECT_EQ(data.Rate, "Домашний 100 Мбит/с");
    EXPECT_EQ(data.Deposit, "437.50");
    EXPECT_EQ(data.Days, "25");
    EXPECT_EQ(data.UID, "1004527");
    EXPECT_EQ(data.NewsHref, "");
}
