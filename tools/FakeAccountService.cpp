/*
 * Plays the account servers for tests: each is an HTTP server of its own that calls Answer, which
 * picks a page by path or else that server's current reply. An AccountBehaviour pairs such a reply
 * with a flag for refusing connections, and the functions at the top build one by hand or from a
 * name. Replies and pages may change while the servers run, so mutex_ guards both. All servers
 * write to one log, which keeps the order of requests across them.
 */
#include "tools/FakeAccountService.h"

#include <stdexcept>

#include "tools/ScriptedReplies.h"

namespace fake {

AccountBehaviour Answering(Reply reply)
{
    return AccountBehaviour{false, std::move(reply)};
}

AccountBehaviour CardBehaviour(std::string card)
{
    Reply reply;
    reply.contentType = "text/xml; charset=utf-8";
    reply.body = std::move(card);
    return Answering(std::move(reply));
}

AccountBehaviour BodyBehaviour(std::string body, Framing framing)
{
    return Answering(FramedReply(std::move(body), framing));
}

// Only 404 has wording of its own; another status is given the words for 500.
AccountBehaviour ErrorPageBehaviour(int status)
{
    Reply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=iso-8859-1";
    const std::string title = status == 404 ? "404 Not Found" : std::to_string(status) + " Internal Server Error";
    reply.body = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n"
                 "<html><head>\r\n<title>" +
                 title + "</title>\r\n</head><body>\r\n<h1>" + title.substr(4) +
                 "</h1>\r\n<p>The server could not answer this request.</p>\r\n</body></html>\r\n";
    return Answering(std::move(reply));
}

AccountBehaviour SilentBehaviour()
{
    return BodyBehaviour("", Framing::Silent);
}

AccountBehaviour StallBehaviour()
{
    return BodyBehaviour("", Framing::Stall);
}

// The refusal is carried by the flag and not by the reply, which is left at its defaults because
// no request gets far enough to receive it.
AccountBehaviour RefusedBehaviour()
{
    return AccountBehaviour{true, {}};
}

namespace {

// Changes only how the body is delimited on the wire; the card and its content type stay as they
// were built.
AccountBehaviour Framed(AccountBehaviour behaviour, Framing framing)
{
    behaviour.reply.framing = framing;
    return behaviour;
}

AccountBehaviour ContinueFirst(AccountBehaviour behaviour)
{
    behaviour.reply.continueFirst = true;
    return behaviour;
}

} // namespace

// This list and the chain in AccountBehaviourNamed are kept by hand. A name added to one must be
// added to the other, or it is either listed and not found, or works without being listed.
const std::vector<std::string> &AccountBehaviourNames()
{
    static const std::vector<std::string> names = {
        "card",           "refusal",    "html404",     "html500", "empty",   "chunked", "continue",        "close",
        "short",          "stall",      "silent",      "refused", "trickle", "endless", "endless-chunked", "bad-chunk",
        "overflow-chunk", "many-lines", "long-header", "reset",   "redirect"};
    return names;
}

// The card matters only to the names that send one: card, chunked, continue, close and short. An
// unknown name gives nullopt, which leaves the error message to the caller.
std::optional<AccountBehaviour> AccountBehaviourNamed(std::string_view name, const std::string &card)
{
    if (name == "card")
        return CardBehaviour(card);
    // A refusal is an ordinary successful reply whose body is just 0 and a line end, not an HTTP
    // error.
    if (name == "refusal")
        return BodyBehaviour("0\r\n");
    if (name == "html404")
        return ErrorPageBehaviour(404);
    if (name == "html500")
        return ErrorPageBehaviour(500);
    if (name == "empty")
        return BodyBehaviour("");
    if (name == "chunked")
        return Framed(CardBehaviour(card), Framing::Chunked);
    if (name == "continue")
        return ContinueFirst(CardBehaviour(card));
    if (name == "close")
        return Framed(CardBehaviour(card), Framing::Close);
    if (name == "short")
        return Framed(CardBehaviour(card), Framing::Short);
    if (name == "stall")
        return StallBehaviour();
    if (name == "silent")
        return SilentBehaviour();
    if (name == "refused")
        return RefusedBehaviour();
    // Hostile servers: each must end the client's attempt within its bounds.
    if (name == "trickle")
        return Answering(TrickleReply(std::chrono::seconds(1)));
    if (name == "endless")
        return Answering(EndlessClosingReply());
    if (name == "endless-chunked")
        return Answering(EndlessChunkedReply());
    // "zz" is not a hexadecimal number, so the client fails on the digits themselves.
    if (name == "bad-chunk")
        return Answering(BadChunkSizeReply("zz"));
    // Every digit here is valid, but the number does not fit in 64 bits. A client that lets it
    // wrap would go on with a wrong size.
    if (name == "overflow-chunk")
        return Answering(BadChunkSizeReply("1ffffffffffffffff"));
    if (name == "many-lines")
        return Answering(ManyLinesReply(100000));
    if (name == "long-header")
        return Answering(LongHeaderLineReply(1024 * 1024));
    if (name == "reset")
        return Answering(ResetMidBodyReply());
    if (name == "redirect")
        return Answering(RedirectReply(302, "http://127.0.0.1/stat.php"));
    return std::nullopt;
}

// Built on first use and kept for the life of the program, so the reference stays valid. Tests
// compare whole bodies with this text, CRLF line ends included.
const std::string &DemoCard()
{
    static const std::string card = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                    "<account>\r\n"
                                    "  <card>\r\n"
                                    "    <item><name>ФИО</name><value>Иванов Пётр Сергеевич</value></item>\r\n"
                                    "    <item><name>Логин</name><value>demo</value></item>\r\n"
                                    "    <item><name>Баланс</name><value>437.50</value></item>\r\n"
                                    "    <item><name>Тариф</name><value>Домашний 100 Мбит/с</value></item>\r\n"
                                    "    <item><name>Плата в сутки</name><value>17.50</value></item>\r\n"
                                    "    <item><name>Лицевой счёт</name><value>1004527</value></item>\r\n"
                                    "    <item><name>Статус</name><value>активен</value></item>\r\n"
                                    "    <item><name>Новости</name><value></value></item>\r\n"
                                    "  </card>\r\n"
                                    "</account>\r\n";
    return card;
}

FakeAccountService::FakeAccountService(const std::string &card)
{
    for (int n = 1; n <= kAccountServers; ++n) {
        {
            std::lock_guard lock(mutex_);
            // The reply is stored before its server exists, so even the first request finds a
            // card. Servers built earlier in the loop may already be answering, hence the lock.
            replies_[n - 1] = CardBehaviour(card).reply;
        }
        // The handler keeps this and its own number, so the service must stay at one address while
        // the servers live.
        servers_[n - 1] = std::make_unique<FakeHttpServer>(
            [this, n](const RecordedRequest &request) { return Answer(n, request); }, log_, n);
    }
}

FakeAccountService::~FakeAccountService() = default;

// Turns the server number, counted from 1, into an array index. With three servers, 1 gives 0 and
// 3 gives 2, while 0 and 4 throw before any array is touched.
static int CheckedIndex(int server)
{
    if (server < 1 || server > kAccountServers)
        throw std::out_of_range("account server " + std::to_string(server) + " does not exist");
    return server - 1;
}

void FakeAccountService::SetBehaviour(int server, AccountBehaviour behaviour)
{
    // A wrong number throws here, before anything has changed.
    const int i = CheckedIndex(server);
    {
        // The lock covers only the reply and is released before the server is called, because that
        // server's handler takes the same mutex in Answer. With the reply stored first, a server
        // that stops refusing already has its new answer.
        std::lock_guard lock(mutex_);
        replies_[i] = std::move(behaviour.reply);
    }
    servers_[i]->SetRefusing(behaviour.refused);
}

// The servers change one after another, not in a single step, so a request arriving meanwhile can
// still meet an old behaviour on a later server.
void FakeAccountService::SetBehaviours(const std::array<AccountBehaviour, kAccountServers> &behaviours)
{
    for (int n = 1; n <= kAccountServers; ++n)
        SetBehaviour(n, behaviours[n - 1]);
}

// A page is served by all the account servers and wins over their replies. The path must be given
// without a query, since Answer cuts that off before looking it up.
void FakeAccountService::SetPage(const std::string &path, Reply reply)
{
    std::lock_guard lock(mutex_);
    pages_[path] = std::move(reply);
}

void FakeAccountService::DropConnections(int server)
{
    servers_[CheckedIndex(server)]->DropConnections();
}

// Returns a copy made under the lock, so a later SetBehaviour or SetPage cannot alter a reply that
// is being sent.
Reply FakeAccountService::Answer(int server, const RecordedRequest &request) const
{
    std::lock_guard lock(mutex_);
    // Without a '?', find gives npos and substr keeps the whole target; "/news.html?x=1" becomes
    // "/news.html".
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (auto page = pages_.find(path); page != pages_.end())
        return page->second;
    return replies_[server - 1];
}

uint16_t FakeAccountService::Port(int server) const
{
    return servers_[CheckedIndex(server)]->Port();
}

std::string FakeAccountService::Address(int server) const
{
    return servers_[CheckedIndex(server)]->Address();
}

std::string FakeAccountService::ExpandAddresses(std::string text) const
{
    for (int n = 1; n <= kAccountServers; ++n) {
        const std::string placeholder = "{{server" + std::to_string(n) + "}}";
        // Replaces every occurrence, going on from the place of the last one. The closing braces
        // belong to the placeholder, so {{server1}} cannot match inside {{server10}}. Placeholders
        // for servers that do not exist stay in the text.
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
            text.replace(at, placeholder.size(), Address(n));
    }
    return text;
}

// One entry for each logged request, repeats included: two requests to server 1 and then one to
// server 2 give 1, 1, 2. A test can read from this in which order a client tried the servers.
std::vector<int> FakeAccountService::ServersAsked() const
{
    std::vector<int> asked;
    for (const auto &request : log_->All())
        asked.push_back(request.server);
    return asked;
}

} // namespace fake
