#pragma once
// The account card: a form request to up to three servers on a worker
// thread, and the decoding of the answer.
#include <chrono>
#include <cstdint>
#include <string>

#include "client/OneBased.h"
#include "client/WindowMessages.h"

// ---- Query -----------------------------------------------------------------

struct TAccessInetParam {
    OneBased<std::string, 3> Servers;
    std::string Page;
    std::string Login;
    std::string Password;
    HWND Window = nullptr;
    bool HashPassword = false;
};

// The answer of the latest query: the body's lines, each followed by LF CR.
// Emptied by StartAccountQuery on the UI thread, written by the worker, read
// by the window only while it handles the completion message.
extern std::string AccountAnswer;
// The server (1 to 3) that gave the latest answer, -1 when none. Worker only.
extern int LastGoodServer;

// Longest wait for data from one server (90000 ms); tests set it shorter.
void SetAccountDataWait(std::chrono::milliseconds wait);

// Starts a worker on a copy of param and returns at once. Returns false and
// starts nothing while an earlier query still runs. When no thread can be
// started, WM_ACCOUNTFAILED is posted at once.
bool StartAccountQuery(const TAccessInetParam &param);
uint32_t AccountQueryThread(TAccessInetParam param);
std::string QueryAccountServer(const std::string &server, const std::string &page, const std::string &login,
                               const std::string &password, bool hashPassword);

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

int DecodeAccountAnswer(const std::string &answer, TAccountData &data);
