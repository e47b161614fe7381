#pragma once
// The account card: a form request to each account server in turn on a worker
// thread, and the decoding of the answer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/core/HttpInet.h"
#include "client/core/OneBased.h"
#include "client/core/UiQueue.h"
#include "platform/Secret.h"

// ---- Query -----------------------------------------------------------------

// How a query ended. Ready: a server answered, and Answer holds its body's
// lines, each followed by LF CR; else every server failed and Answer is empty.
struct TAccountResult {
    bool Ready = false;
    std::string Answer;
};

// Receives the result of a query; see TAccessInetParam::Done.
using TAccountDone = std::function<void(TAccountResult)>;

struct TAccessInetParam {
    TServerList Servers;
    std::string Page;
    std::string Login;
    // Wiped wherever a copy of the record goes away (the worker's among them).
    platform::TSecretText Password;
    // Called exactly once per started query with its result, as the worker's
    // very last action and on the worker's thread; at once on the caller's
    // thread (not ready) when no worker can be started. It may start the next
    // query. May be empty.
    TAccountDone Done;
    bool HashPassword = false;
    // How long each server may keep the query waiting.
    TAttemptBounds Bounds;
};

// Starts an account worker with its work; see TAccountQuery::Start.
using TAccountThreadStarter = TWorkStarter;

// The account queries of one client: one at a time, each on a worker thread
// of its own, asking the server that answered last first.
class TAccountQuery {
public:
    TAccountQuery();
    // Starts a worker on a copy of param and returns at once. Returns false
    // and starts nothing while an earlier query's worker still runs (it
    // counts as running until just before it calls its Done, so a start made
    // while handling the result is accepted). When no thread can be started,
    // param.Done gets a failed result before this returns, and the result is
    // true. The worker starts on a new detached thread, or through starter
    // when one is given, and waits for each server as param.Bounds says.
    bool Start(const TAccessInetParam &param, TAccountThreadStarter starter = nullptr);
    // The server (1 to the count of servers) that gave the latest answer, -1
    // when none: as the last query left it once its result was handed over.
    int LastGoodServer() const;

private:
    // Shared with the workers, which may outlive this object.
    struct TShared;
    std::shared_ptr<TShared> shared_;
};

// Gives back to the system what a finished query and the showing of its
// result freed: the program then idles until the next refresh, an hour or
// more away. Called by the window after it has handled the result.
void ReturnQueryMemory() noexcept;

// The fail-over over the servers of param: remembered first (when it is a
// server's number), then every server from 1 on, each at most once. The
// server that answered, -1 when none; result gets the answer.
int AskAccountServers(const TAccessInetParam &param, int remembered, TAccountResult &result);
// One attempt on one server: the reply body's lines, each followed by LF CR,
// or an empty text when the exchange failed, outgrew its bounds (an answer
// over 1 MiB, an attempt over its deadline) or the body held no line.
std::string QueryAccountServer(const std::string &server, const std::string &page, const std::string &login,
                               const std::string &password, bool hashPassword, const TAttemptBounds &bounds = {});

// ---- Decoder ---------------------------------------------------------------

constexpr int ACC_BAD_FORMAT = 1000;
constexpr int ACC_BAD_LOGIN = 1001;
constexpr int ACC_OK = 1002;
constexpr int ACC_NO_SERVER = 1003;

struct TAccountData {
    std::string FIO;
    std::string Rate;
    std::string Deposit;
    std::string Days;
    std::string UID;
    std::string NewsHref;
};

// Decodes an account answer into data: ACC_BAD_LOGIN for a refusal (a text
// beginning with "0"), ACC_OK when the card was read, ACC_BAD_FORMAT for
// anything else, an empty text included. NewsHref is always emptied first;
// on ACC_BAD_FORMAT the fields read before the failure keep their values and
// Days is untouched. Throws nothing.
int DecodeAccountAnswer(const std::string &answer, TAccountData &data);
// The same, also giving the card's daily charge on ACC_OK (dailyCharge may be
// null; it is left as it was for any other result).
int DecodeAccountAnswer(const std::string &answer, TAccountData &data, double *dailyCharge);
