/*
 * Holds the client's wording and the small decisions tied to it. Account data, error codes and
 * connection events go in; labels, panel lines, balloons and error box texts come out, ready to
 * show. AccountShown and AccountFailure serve the account side, while the three connection reports
 * all start from Report and adjust its result. No state is kept between calls, but LongTimeText
 * depends on the system locale. BalancePanelTexts and InternetPanelTexts call the same builders,
 * so their lists follow a change of wording.
 */
#include "client/presentation/Presentation.h"

#include <QLocale>

#include <limits>

#include "client/core/AccountNumbers.h"
#include "common/PlainText.h"

namespace {

// The panel captions end in the space before the state. BalancePanelAtStart and
// InternetPanelAtStart spell them again without it, so a new caption has to be changed there too.
const QString kBalancePanel = QStringLiteral("Сведения о балансе: ");
const QString kInternetPanel = QStringLiteral("Интернет: ");
const QString kInfoTitle = QStringLiteral("Balvix - Информация");
const QString kWarningTitle = QStringLiteral("Balvix - Внимание");
const QString kErrorTitle = QStringLiteral("Balvix - Ошибка");

QString Text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

// The state is used twice, alone and behind the panel's caption, so the two cannot differ. Callers
// that need the dial button or an error box set them on the result.
TInternetReport Report(const QString &state, const TBalloon &balloon)
{
    return {state, balloon, kInternetPanel + state, std::nullopt, {}};
}

} // namespace

// Lines are parted by LF CR, the reverse of the usual pair; code that splits or converts the hint
// has to look for this order, as BalloonNotice does.
QString ComposeTrayHint(const TToolTipMessage &hint)
{
    // The balance and the days come from the provider: each stays on its line.
    return kAppTitle + QStringLiteral("\n\r- на счету: ") + EscapedControls(hint.Deposit) + QStringLiteral("\n\r") +
           QStringLiteral("- осталось дней: ") + EscapedControls(hint.Days) + QStringLiteral("\n\r") +
           QStringLiteral("- интернет: ") + EscapedControls(hint.Internet);
}

QString RefreshingHint()
{
    return QStringLiteral("идет получение данных...");
}

QString RefreshingPanel()
{
    return kBalancePanel + QStringLiteral("идет обновление");
}

QString BalancePanelAtStart()
{
    return QStringLiteral("Сведения о балансе:");
}

QString InternetPanelAtStart()
{
    return QStringLiteral("Интернет:");
}

QString UnknownText()
{
    return QStringLiteral("неизвестно");
}

QString LongTimeText(const QTime &time)
{
    // The locale's long format with its time-zone fields ('t') left out.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // Quoted parts are copied whole, quotes included, because a 't' inside them is literal text. A
    // doubled quote flips the flag twice and so changes nothing.
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            kept += c;
    }
    // Removing the zone leaves its space behind, which simplified() takes away: "HH:mm:ss t"
    // becomes "HH:mm:ss".
    return QLocale::system().toString(time, kept.simplified());
}

bool DaysWarnLowBalance(const std::string &days)
{
    // Days comes from the decoder as a whole number, from 10^15 upward in
    // exponent form ("-1E15"): read it as a double so no size overflows.
    const std::optional<double> value = ReadDoubleNumber(days);
    // One day left already warns, as do zero and negative values; 2 does not. Text that is no
    // number gives no warning.
    return value && *value <= 1;
}

TAccountShown AccountShown(const TAccountData &data, const QTime &now)
{
    // Filled by position, so the order here must match the members of TAccountShown; two strings
    // exchanged would still compile.
    TAccountShown shown{Text(data.FIO),     Text(data.Rate),
                        Text(data.Deposit), Text(data.Days),
                        Text(data.UID),     kBalancePanel + QStringLiteral("обновлено в ") + LongTimeText(now),
                        std::nullopt};
    // The presence of this balloon is also what TStatusBoard::CardShown publishes as LowBalance.
    if (DaysWarnLowBalance(data.Days))
        shown.Warning =
            TBalloon{kWarningTitle, QStringLiteral("Уважаемый пользователь, на вашем счету слишком мало средств!"),
                     TBalloonKind::Warning};
    return shown;
}

// Gives each code two wordings: a full sentence for the balloon and the published LastError, and a
// short one that follows the caption in the panel.
TAccountErrorText AccountErrorText(int code)
{
    switch (code) {
    case ACC_BAD_FORMAT:
        return {QStringLiteral("Неверный формат полученных данных."),
                QStringLiteral("не верный формат полученных данных")};
    case ACC_BAD_LOGIN:
        return {QStringLiteral("Неверные имя пользователя и пароль. Измените свои учетные данные в настройках "
                               "программы и попытайтесь еще раз."),
                QStringLiteral("не верные имя пользователя и пароль")};
    case ACC_NO_SERVER:
        return {QStringLiteral("Не удалось получить данные о вашей учетной карточке, т.к. сервер не был найден. "
                               "Возможно сервер в данный момент не доступен."),
                QStringLiteral("не удалось связаться с сервером")};
    default:
        // A code without a case gives two empty texts, and AccountFailure then builds a panel with
        // the caption alone; a new code needs its case here.
        return {};
    }
}

TAccountFailure AccountFailure(int code)
{
    const TAccountErrorText text = AccountErrorText(code);
    return {text.Message, kBalancePanel + text.Short, {kErrorTitle, text.Message, TBalloonKind::Error}};
}

TDialErrorText DialErrorText(int code, const QString &supportPhone)
{
    // Answered before the suffix is built, because this message carries no support telephone.
    if (code == kLinkDropped)
        return {QStringLiteral("Соединение с Интернетом было разорвано."), QStringLiteral("соединение разорвано")};
    const QString suffix = QStringLiteral("(телефон техподдержки ") + supportPhone + QStringLiteral(")");
    if (code == kCreationFailed)
        return {QStringLiteral("Извините, соединение создать не удалось. ") + suffix,
                QStringLiteral("ошибка создания подключения")};
    // Other codes are shown by their number. The telephone goes into the message only, which keeps
    // the state short enough to follow the panel's caption.
    const QString number = QString::number(code);
    return {QStringLiteral("Извините, не удалось подключится к Интернету. Ошибка: ") + number + QStringLiteral(" ") +
                suffix,
            QStringLiteral("Ошибка: ") + number};
}

TInternetReport DialingReport()
{
    return Report(QStringLiteral("идет подключение..."),
                  {kInfoTitle, QStringLiteral("Идет подключение к Интернету."), TBalloonKind::Info});
}

TInternetReport ConnectedReport()
{
    TInternetReport report = Report(QStringLiteral("подключено"),
                                    {kInfoTitle, QStringLiteral("Интернет сейчас подключен"), TBalloonKind::Info});
    // An explicit false, unlike DialingReport, which leaves the button's value unset.
    report.DialUpButtonEnabled = false;
    return report;
}

TInternetReport DialErrorReport(int code, const QString &supportPhone)
{
    const TDialErrorText text = DialErrorText(code, supportPhone);
    TInternetReport report = Report(text.State, {kErrorTitle, text.Message, TBalloonKind::Error});
    report.DialUpButtonEnabled = false;
    // The box repeats the balloon's message, so both carry the same error number and telephone.
    report.ErrorBox = text.Message;
    return report;
}

QString EntryActiveQuestion(const QString &entry)
{
    return QStringLiteral("Извините, но соединение ") + entry + QStringLiteral(" в данный момент активно. ") +
           QStringLiteral("Хотите отключить его перед тем как пересоздавать?.");
}

QString EntryKeptNotice(const QString &entry)
{
    return QStringLiteral("Соединение ") + entry + QStringLiteral(" не будет пересоздано.");
}

QString EntryCreatedQuestion()
{
    return QStringLiteral("Соединение было успешно создано. Желаете активировать его сейчас?");
}

QString EntryActivatedQuestion()
{
    return QStringLiteral("Соединение было успешно активировано. Хотите чтобы программа активировала его при "
                          "своем запуске?");
}

QString FirstRunNotice()
{
    return QStringLiteral("Уважаемый пользователь, перед работой с программой Balvix Вам необходимо сделать "
                          "определенные настройки.");
}

QString ExitQuestion()
{
    return QStringLiteral("Вы действительно хотите выйти из Balvix?");
}

QString BrokenSettingsNotice(const QString &movedTo)
{
    return QStringLiteral("Файл настроек Balvix повреждён и не может быть прочитан. Он сохранён под именем "
                          "%1, настройки будут созданы заново.")
        .arg(movedTo);
}

QString BrokenHistoryNotice(const QString &movedTo)
{
    return QStringLiteral("Файл истории баланса Balvix повреждён и не может быть прочитан. Он сохранён под именем "
                          "%1, история будет вестись заново.")
        .arg(movedTo);
}

namespace {

// " пользователя «login»", or nothing without a user name.
QString OfUser(const QString &login)
{
    // The space before the words belongs to the inserted piece, so that without a login the full
    // stop or colon of the notice follows its word directly.
    return login.isEmpty() ? QString() : QStringLiteral(" пользователя «%1»").arg(login);
}

} // namespace

QString UnreadablePasswordNotice(const QString &login)
{
    return QStringLiteral("Не удалось прочитать сохранённый пароль%1. Остальные настройки не изменились. "
                          "Введите пароль ещё раз в окне настроек, которое сейчас откроется.")
        .arg(OfUser(login));
}

QString UnreadablePasswordErrorLine(const QString &login, const QString &keyPlace)
{
    // One arg call with both values replaces the places in a single pass, so a login that contains
    // "%2" stays as typed. Two chained calls would put the key's place into it.
    return QStringLiteral("Balvix: не удалось прочитать сохранённый пароль%1: ключ защиты %2 отсутствует или "
                          "повреждён. Остальные настройки не изменились; пароль нужно ввести ещё раз в окне "
                          "настроек.")
        .arg(OfUser(login), keyPlace);
}

QString BadPeriodText()
{
    return QStringLiteral("Вы ввели неверные настройки.");
}

QString BadSettingsText()
{
    return QStringLiteral("Вы ввели неверные настройки. Убедитесь, что все необходимые поля заполнены и в них "
                          "отсутствуют пробелы.");
}

std::optional<int32_t> ParseRefreshPeriod(const QString &text)
{
    bool ok = false;
    // Read as 64 bits, so that 2147483648 is refused by the range check below and not wrapped to a
    // negative number. Base 10 is fixed, so "010" is ten and "0x10" no number.
    const qlonglong hours = text.trimmed().toLongLong(&ok, 10);
    // Zero is accepted. Empty text and trailing letters, as in "12h", fail the conversion, while
    // spaces around the number have been trimmed.
    if (!ok || hours < 0 || hours > INT32_MAX)
        return std::nullopt;
    return int32_t(hours);
}

bool IsCredentialChar(QChar c)
{
    // Compared by code and not by QChar's letter test, which would also accept Cyrillic and other
    // letters outside ASCII.
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

QStringList BalancePanelTexts()
{
    // The time is a sample: the list holds one example of the refreshed line, not each text it can
    // take. The empty account data does not matter, as only the panel is used.
    QStringList texts{RefreshingPanel(), AccountShown(TAccountData{}, QTime(23, 59, 59)).Panel};
    // A code added to AccountErrorText is listed only if it is added here as well.
    for (int code : {ACC_BAD_FORMAT, ACC_BAD_LOGIN, ACC_NO_SERVER})
        texts << AccountFailure(code).Panel;
    return texts;
}

QStringList InternetPanelTexts()
{
    // The panel shows the state alone, never the support telephone.
    QStringList texts{DialingReport().Panel, ConnectedReport().Panel};
    // The lowest int stands for the numbered errors: with its sign and ten digits it is the
    // longest number an int can print.
    for (int code : {kCreationFailed, kLinkDropped, std::numeric_limits<int>::min()})
        texts << DialErrorReport(code, QString()).Panel;
    return texts;
}
