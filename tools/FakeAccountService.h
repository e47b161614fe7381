#pragma once
// The provider's account service, faked on loopback: its servers, each with
// a behaviour of its own (a card, a refusal, an error page, a broken or silent
// reply, or no listener at all), recording every request in one shared log so
// that a test sees which servers were asked and in what order.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/AccountServers.h"
#include "tools/FakeHttpServer.h"

namespace fake {

constexpr int kAccountServers = shared::kAccountServers;

struct AccountBehaviour {
    bool refused = false; // nothing listens on the server's port
    Reply reply;          // otherwise: what it answers to every request
};

// The behaviours by name, as the command line and tests pick them:
//   card      the card, 200, Content-Length
//   refusal   the refusal "0" CR LF
//   html404   an HTML error page with status 404 (html500: status 500)
//   empty     status 200 with Content-Length 0
//   chunked   the card in chunks
//   continue  an interim "100 Continue", then the card
//   close     the card, ended by closing the connection
//   short     a Content-Length larger than the card that follows, then closing
//   stall     the head without a length, then nothing while the connection stays open
//   silent    accepts and reads the request, never answers
//   refused   no listener
// and hostile ones (tools/ScriptedReplies.h):
//   trickle         the head, then one byte of body a second, for ever
//   endless         a body without length that never ends
//   endless-chunked chunks that never end
//   bad-chunk       a chunk size "zz"; overflow-chunk: one beyond 64 bits
//   many-lines      100 000 lines "x"
//   long-header     a head with a header line of 1 MiB
//   reset           half of a body, then a TCP reset
//   redirect        302 to http://127.0.0.1/stat.php, empty body
std::optional<AccountBehaviour> AccountBehaviourNamed(std::string_view name, const std::string &card);
const std::vector<std::string> &AccountBehaviourNames();

AccountBehaviour Answering(Reply reply);
AccountBehaviour CardBehaviour(std::string card);
AccountBehaviour BodyBehaviour(std::string body, Framing framing = Framing::Length);
AccountBehaviour ErrorPageBehaviour(int status);
AccountBehaviour SilentBehaviour();
AccountBehaviour StallBehaviour();
AccountBehaviour RefusedBehaviour();

// A card of a demo subscriber: entries 0 full name, 1 login, 2 balance,
// 3 tariff, 4 daily charge, 5 account number, 6 status, 7 news address (empty).
const std::string &DemoCard();

class FakeAccountService {
public:
    // Three servers, each serving card.
    explicit FakeAccountService(const std::string &card = DemoCard());
    ~FakeAccountService();
    FakeAccountService(const FakeAccountService &) = delete;
    FakeAccountService &operator=(const FakeAccountService &) = delete;

    // server is 1 to 3.
    void SetBehaviour(int server, AccountBehaviour behaviour);
    void SetBehaviours(const std::array<AccountBehaviour, kAccountServers> &behaviours);
    // A page every listening server serves at path (such as a news page),
    // whatever its behaviour.
    void SetPage(const std::string &path, Reply reply);
    // Closes the open connections of server, such as those it holds silently.
    void DropConnections(int server);

    uint16_t Port(int server) const;
    std::string Address(int server) const; // "127.0.0.1:<port>"
    // text with every "{{server1}}" .. "{{server3}}" replaced by that server's address.
    std::string ExpandAddresses(std::string text) const;

    RequestLog &Log() { return *log_; }
    // The numbers of the servers that received the logged requests, in order.
    std::vector<int> ServersAsked() const;

private:
    Reply Answer(int server, const RecordedRequest &request) const;

    std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
    mutable std::mutex mutex_;
    std::array<Reply, kAccountServers> replies_;
    std::map<std::string, Reply> pages_;
    std::array<std::unique_ptr<FakeHttpServer>, kAccountServers> servers_;
};

} // namespace fake
