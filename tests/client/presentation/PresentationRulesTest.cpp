// The rules beneath the windows: the tray hint, the low-balance test, the
// time in the status bar, what a card, a failed refresh and each dial-up
// report show, and the period typed into the settings dialog.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTime>

#include <climits>
#include <ostream>

#include "HostileValues.h"
#include "client/presentation/Presentation.h"

// GoogleTest finds this printer by argument-dependent lookup, so it must stand in the global
// namespace beside QString and not in the unnamed one below. Without it a failed comparison would
// print the string as a container, one character element at a time, and Russian text would be
// unreadable.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The expected messages of the DialError cases spell these digits out, so a change here has to be
// made there as well.
const QString kPhone = QStringLiteral("+7 000 000-00-00");

TEST(TrayHint, ComposedWithLfCrBetweenTheLines)
{
    // The fields are given by position: balance, days left, Internet state. Swapping two would
    // still compile, as they take the same kind of text, and would show only in the expected lines
    // below.
    const TToolTipMessage hint{QStringLiteral("437.50"), QStringLiteral("25"), QStringLiteral("подключено")};
    // Compared as UTF-8 bytes, so the order LF then CR counts: a hint with the more usual CR LF
    // would fail here.
    EXPECT_EQ(ComposeTrayHint(hint).toStdString(), "Balvix - просмотр баланса\n\r- на счету: 437.50\n\r"
                                                   "- осталось дней: 25\n\r- интернет: подключено");
    // Empty fields do not drop their lines: each label stays with its colon and blank, and the
    // hint keeps its four lines.
    EXPECT_EQ(ComposeTrayHint({}).toStdString(),
              "Balvix - просмотр баланса\n\r- на счету: \n\r- осталось дней: \n\r- интернет: ");
}

// The balance and the days come from the provider: whatever they hold, each
// stays on its line of the hint as text (the hint's first line is the title,
// so a tray reads no markup in it).
TEST(TrayHint, TheCardsTextsStayOnTheirLines)
{
    // EXPECT and not ASSERT inside the loop lets the remaining values run after one fails; the
    // streamed v.what tells which value it was.
    for (const hostile::Value &v : hostile::Values()) {
        // The same value goes into the balance and the days, so both places are checked in one
        // pass. v.escaped is the form expected on the hint's line, where v.value is the raw input.
        const QString value = QString::fromStdString(v.value);
        EXPECT_EQ(ComposeTrayHint({value, value, QStringLiteral("подключено")}).toStdString(),
                  "Balvix - просмотр баланса\n\r- на счету: " + v.escaped + "\n\r- осталось дней: " + v.escaped +
                      "\n\r- интернет: подключено")
            << v.what;
    }
}

struct DaysCase {
    const char *days;
    bool warns;
};

class LowBalance : public testing::TestWithParam<DaysCase> {};

TEST_P(LowBalance, WarnsAtOneDayOrLess)
{
    // The quotes in the failure text make blanks and the empty string visible; without them " 1 "
    // could not be told from "1".
    EXPECT_EQ(DaysWarnLowBalance(GetParam().days), GetParam().warns) << '"' << GetParam().days << '"';
}

// The limit lies between "1", which warns, and "2", which does not. Numbers beyond 32 bits must
// not wrap: 2147483648 would turn negative and warn, -2147483649 would turn positive and stay
// silent. Exponents, surrounding blanks and a plus sign are read as numbers. Text that is no
// finite number gives no warning, and that includes "-inf", although it is below one.
INSTANTIATE_TEST_SUITE_P(Days, LowBalance,
                         testing::Values(DaysCase{"1", true}, DaysCase{"0", true}, DaysCase{"-3", true},
                                         DaysCase{"2", false}, DaysCase{"15", false}, DaysCase{"2147483647", false},
                                         DaysCase{"-2147483648", true}, DaysCase{"2147483648", false},
                                         DaysCase{"-2147483649", true}, DaysCase{"-1E15", true},
                                         DaysCase{"1E15", false}, DaysCase{"-9.22337203685478E18", true},
                                         DaysCase{"9.22337203685478E18", false}, DaysCase{" 1 ", true},
                                         DaysCase{"+1", true}, DaysCase{"", false}, DaysCase{"abc", false},
                                         DaysCase{"1 день", false}, DaysCase{"nan", false}, DaysCase{"-inf", false}));

// The expected texts hold for the Russian locale only, so the ASSERT ends the test at once under
// another one and a wrong environment is not mistaken for a wrong format.
TEST(StatusTime, LongFormatWithSeconds)
{
    // The tests run with LC_ALL=ru_RU.UTF-8.
    ASSERT_EQ(QLocale::system().language(), QLocale::Russian);
    EXPECT_EQ(LongTimeText(QTime(14, 5, 9)).toStdString(), "14:05:09");
    // An hour below ten keeps two digits: 9 becomes "09", not "9".
    EXPECT_EQ(LongTimeText(QTime(9, 5, 9)).toStdString(), "09:05:09");
}

TEST(AccountCard, ShownWithTheTimeAndAWarningAtOneDayOrLess)
{
    TAccountData data;
    data.FIO = "Иванов Иван";
    data.Rate = "Домашний 100";
    data.Deposit = "15.00";
    // One day is the highest whole number that still warns, so this card sits right on the limit.
    data.Days = "1";
    data.UID = "100234";
    data.NewsHref = "http://news.example.net/";
    // The time is an argument and not read from the clock, which is what lets the panel text below
    // be compared in full.
    const TAccountShown shown = AccountShown(data, QTime(14, 5, 9));
    EXPECT_EQ(shown.FIO, QStringLiteral("Иванов Иван"));
    EXPECT_EQ(shown.Rate, QStringLiteral("Домашний 100"));
    EXPECT_EQ(shown.Deposit, QStringLiteral("15.00"));
    EXPECT_EQ(shown.Days, QStringLiteral("1"));
    EXPECT_EQ(shown.UID, QStringLiteral("100234"));
    EXPECT_EQ(shown.Panel, QStringLiteral("Сведения о балансе: обновлено в 14:05:09"));
    // Warning is optional. The ASSERT has to come before the dereference on the next line, as
    // reading an empty optional is undefined behaviour.
    ASSERT_TRUE(shown.Warning);
    EXPECT_EQ(*shown.Warning, (TBalloon{QStringLiteral("Balvix - Внимание"),
                                        QStringLiteral("Уважаемый пользователь, на вашем счету слишком мало средств!"),
                                        TBalloonKind::Warning}));

    // Only the days change, while the deposit stays at 15.00: the warning hangs on the days and
    // not on the sum.
    data.Days = "2";
    EXPECT_FALSE(AccountShown(data, QTime(14, 5, 9)).Warning);
}

struct AccountErrorCase {
    int code;
    const char *message;
    const char *shortText;
};

class AccountError : public testing::TestWithParam<AccountErrorCase> {};

// The first half holds AccountErrorText against the literal texts of the table; the second holds
// AccountFailure against that result. A changed wording therefore needs an edit in the table
// alone, and a failure in the second half points at how the parts are put together.
TEST_P(AccountError, MessageForBoxAndBalloonShortTextForThePanel)
{
    const AccountErrorCase &c = GetParam();
    const TAccountErrorText text = AccountErrorText(c.code);
    // The table holds narrow UTF-8 literals, so they are converted explicitly before the
    // comparison.
    EXPECT_EQ(text.Message, QString::fromUtf8(c.message));
    EXPECT_EQ(text.Short, QString::fromUtf8(c.shortText));
    const TAccountFailure failure = AccountFailure(c.code);
    EXPECT_EQ(failure.Message, text.Message);
    EXPECT_EQ(failure.Panel, QStringLiteral("Сведения о балансе: ") + text.Short);
    EXPECT_EQ(failure.Balloon, (TBalloon{QStringLiteral("Balvix - Ошибка"), text.Message, TBalloonKind::Error}));
}

// ACC_OK is listed too: it has two empty texts, so its panel would be the bare prefix "Сведения о
// балансе: ". Callers have to tell success from failure by the code, as AccountFailure still
// builds an error balloon for it.
INSTANTIATE_TEST_SUITE_P(
    Codes, AccountError,
    testing::Values(
        AccountErrorCase{ACC_BAD_FORMAT, "Неверный формат полученных данных.", "не верный формат полученных данных"},
        AccountErrorCase{ACC_BAD_LOGIN,
                         "Неверные имя пользователя и пароль. Измените свои учетные данные в настройках программы "
                         "и попытайтесь еще раз.",
                         "не верные имя пользователя и пароль"},
        AccountErrorCase{ACC_NO_SERVER,
                         "Не удалось получить данные о вашей учетной карточке, т.к. сервер не был найден. Возможно "
                         "сервер в данный момент не доступен.",
                         "не удалось связаться с сервером"},
        AccountErrorCase{ACC_OK, "", ""}));

TEST(Refresh, HintAndPanelWhileItRuns)
{
    EXPECT_EQ(RefreshingHint(), QStringLiteral("идет получение данных..."));
    // The prefix is the same as for a shown card and a failed refresh, so in the status bar only
    // the part after the colon changes from one state to the next.
    EXPECT_EQ(RefreshingPanel(), QStringLiteral("Сведения о балансе: идет обновление"));
    EXPECT_EQ(UnknownText(), QStringLiteral("неизвестно"));
}

struct DialErrorCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of ASCII
    // letters, digits or underscores; GoogleTest refuses other names.
    const char *name;
    int code;
    QString phone;
    const char *message;
    const char *state;
};

class DialError : public testing::TestWithParam<DialErrorCase> {};

TEST_P(DialError, MessageAndStateOfTheCode)
{
    const DialErrorCase &c = GetParam();
    const TDialErrorText text = DialErrorText(c.code, c.phone);
    EXPECT_EQ(text.Message, QString::fromUtf8(c.message));
    EXPECT_EQ(text.State, QString::fromUtf8(c.state));
}

// The expected texts come from DialErrorText, which the test above checks against literals; here
// it matters that the balloon and the error box carry the same message, and the state and the
// panel the same short text.
TEST_P(DialError, ReportShowsItAndDisablesTheDialUpButton)
{
    const DialErrorCase &c = GetParam();
    const TDialErrorText text = DialErrorText(c.code, c.phone);
    const TInternetReport report = DialErrorReport(c.code, c.phone);
    EXPECT_EQ(report.State, text.State);
    EXPECT_EQ(report.Balloon, (TBalloon{QStringLiteral("Balvix - Ошибка"), text.Message, TBalloonKind::Error}));
    EXPECT_EQ(report.Panel, QStringLiteral("Интернет: ") + text.State);
    // The field has three states: no value, true and false. It is compared with an optional
    // holding false because a plain truth test would only tell whether a value is there.
    EXPECT_EQ(report.DialUpButtonEnabled, std::optional<bool>(false));
    EXPECT_EQ(report.ErrorBox, text.Message);
}

// Only -1 and -2 have texts of their own. Every other code listed, negative ones included, takes
// the general text with its number: 691 gives the state "Ошибка: 691" and -3 gives "Ошибка: -3".
// An empty phone leaves the brackets in place with nothing after the words. INT_MIN is there
// because it has no positive counterpart in an int, so code that negates it before printing would
// go wrong.
INSTANTIATE_TEST_SUITE_P(
    Codes, DialError,
    testing::Values(
        DialErrorCase{"CreationFailed", -1, kPhone,
                      "Извините, соединение создать не удалось. (телефон техподдержки +7 000 000-00-00)",
                      "ошибка создания подключения"},
        DialErrorCase{"CreationFailedWithoutPhone",
                      -1,
                      {},
                      "Извините, соединение создать не удалось. (телефон техподдержки )",
                      "ошибка создания подключения"},
        DialErrorCase{"LinkDropped", -2, kPhone, "Соединение с Интернетом было разорвано.", "соединение разорвано"},
        DialErrorCase{
            "LinkDroppedWithoutPhone", -2, {}, "Соединение с Интернетом было разорвано.", "соединение разорвано"},
        DialErrorCase{"RefusedCredentials", 691, kPhone,
                      "Извините, не удалось подключится к Интернету. Ошибка: 691 (телефон техподдержки +7 000 "
                      "000-00-00)",
                      "Ошибка: 691"},
        DialErrorCase{"RefusedCredentialsWithoutPhone",
                      691,
                      {},
                      "Извините, не удалось подключится к Интернету. Ошибка: 691 (телефон техподдержки )",
                      "Ошибка: 691"},
        DialErrorCase{"OtherNegativeCode", -3, kPhone,
                      "Извините, не удалось подключится к Интернету. Ошибка: -3 (телефон техподдержки +7 000 "
                      "000-00-00)",
                      "Ошибка: -3"},
        DialErrorCase{"LowestCode",
                      INT_MIN,
                      {},
                      "Извините, не удалось подключится к Интернету. Ошибка: -2147483648 (телефон техподдержки )",
                      "Ошибка: -2147483648"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InternetReports, DialingLeavesTheButtonConnectedDisablesIt)
{
    const TInternetReport dialing = DialingReport();
    EXPECT_EQ(dialing.State, QStringLiteral("идет подключение..."));
    EXPECT_EQ(dialing.Balloon, (TBalloon{QStringLiteral("Balvix - Информация"),
                                         QStringLiteral("Идет подключение к Интернету."), TBalloonKind::Info}));
    EXPECT_EQ(dialing.Panel, QStringLiteral("Интернет: идет подключение..."));
    // No value, in contrast to the false of the connected report below: a receiver must leave the
    // button as it is and not read this as "disable".
    EXPECT_EQ(dialing.DialUpButtonEnabled, std::nullopt);
    // QString() equals any empty string, null or not, so this accepts both as "no error box".
    EXPECT_EQ(dialing.ErrorBox, QString());

    const TInternetReport connected = ConnectedReport();
    EXPECT_EQ(connected.State, QStringLiteral("подключено"));
    // The balloon has a sentence of its own, while the panel two checks further on repeats the
    // short state.
    EXPECT_EQ(connected.Balloon, (TBalloon{QStringLiteral("Balvix - Информация"),
                                           QStringLiteral("Интернет сейчас подключен"), TBalloonKind::Info}));
    EXPECT_EQ(connected.Panel, QStringLiteral("Интернет: подключено"));
    EXPECT_EQ(connected.DialUpButtonEnabled, std::optional<bool>(false));
    EXPECT_EQ(connected.ErrorBox, QString());
}

// The box and the standard error line of a password that could not be read
// back: the user name when there is one.
TEST(UnreadablePassword, BoxAndErrorLineNameTheUserAndAskForThePasswordAgain)
{
    EXPECT_EQ(UnreadablePasswordNotice(QStringLiteral("user7")),
              QStringLiteral("Не удалось прочитать сохранённый пароль пользователя «user7». Остальные настройки "
                             "не изменились. Введите пароль ещё раз в окне настроек, которое сейчас откроется."));
    // Without a name the whole phrase about the user goes, so no empty «» is left behind.
    EXPECT_EQ(UnreadablePasswordNotice(QString()),
              QStringLiteral("Не удалось прочитать сохранённый пароль. Остальные настройки не изменились. Введите "
                             "пароль ещё раз в окне настроек, которое сейчас откроется."));
    // The key's path appears in this line only; the box text above takes no path. In the check
    // after this one the name is "a%2b": if the path were filled in as %2 in a second pass, after
    // the name, the name would come out as "a/kb".
    EXPECT_EQ(UnreadablePasswordErrorLine(QStringLiteral("user7"), QStringLiteral("/home/u/.local/share/k")),
              QStringLiteral("Balvix: не удалось прочитать сохранённый пароль пользователя «user7»: ключ защиты "
                             "/home/u/.local/share/k отсутствует или повреждён. Остальные настройки не изменились; "
                             "пароль нужно ввести ещё раз в окне настроек."));
    // %1 in a user name is no place holder of the text.
    EXPECT_TRUE(UnreadablePasswordErrorLine(QStringLiteral("a%2b"), QStringLiteral("/k"))
                    .startsWith(QStringLiteral("Balvix: не удалось прочитать сохранённый пароль пользователя «a%2b»: "
                                               "ключ защиты /k ")));
}

struct PeriodCase {
    const char *text;
    // No value means that the text is refused, which differs from 0, a period that is accepted.
    std::optional<int32_t> hours;
};

class RefreshPeriod : public testing::TestWithParam<PeriodCase> {};

TEST_P(RefreshPeriod, ReadsWholeHoursFromZeroTo2To31Minus1)
{
    // fromUtf8 matters for the rows with letters or digits outside ASCII, which must reach the
    // parser as the characters a user would type.
    EXPECT_EQ(ParseRefreshPeriod(QString::fromUtf8(GetParam().text)), GetParam().hours)
        << '"' << GetParam().text << '"';
}

// Zero is allowed, also as "-0", while "-1" is refused. 2147483647 is the last value taken; one
// more is refused and not wrapped or cut to the limit. Reading is decimal: "007" gives 7 and
// "0x10" gives nothing. Blanks are dropped at the ends but not inside, so " 12 " is 12 and "1 2"
// is refused. A digit of another script or a unit after the number is refused as well.
INSTANTIATE_TEST_SUITE_P(Texts, RefreshPeriod,
                         testing::Values(PeriodCase{"0", 0}, PeriodCase{"2", 2}, PeriodCase{"007", 7},
                                         PeriodCase{" 12 ", 12}, PeriodCase{"+3", 3}, PeriodCase{"-0", 0},
                                         PeriodCase{"2147483647", 2147483647}, PeriodCase{"2147483648", std::nullopt},
                                         PeriodCase{"99999999999999999999", std::nullopt},
                                         PeriodCase{"-1", std::nullopt}, PeriodCase{"", std::nullopt},
                                         PeriodCase{" ", std::nullopt}, PeriodCase{"1.5", std::nullopt},
                                         PeriodCase{"1 2", std::nullopt}, PeriodCase{"0x10", std::nullopt},
                                         PeriodCase{"٣", std::nullopt}, PeriodCase{"12ч", std::nullopt}));

} // namespace
