#pragma once
// The provider's update repository, faked on loopback: the files of one folder
// served under <prefix>/Balvix/update/ to POST requests. A test can make single
// files answer 404 or 500, stall, stop short, never answer or answer as a
// hostile server does, and sees the raw bytes of every request in the log.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/FakeHttpServer.h"
#include "tools/ScriptedReplies.h"

namespace fake {

enum class FileFault {
    None,
    NotFound,    // status 404 with a small page
    ServerError, // status 500 with a small page
    Stall,       // the head and half the file, then nothing while the connection stays open
    Short,       // a Content-Length larger than the file that follows, then closing
    Silent,      // reads the request and never answers
};

// Fault names as the command line takes them: none, 404, 500, stall, short, silent.
std::optional<FileFault> FileFaultNamed(std::string_view name);

class FakeRepository {
public:
    // Serves the files of folder, read afresh for every request. pathPrefix is
    // empty or begins with "/", such as "/mirror".
    explicit FakeRepository(std::filesystem::path folder, std::string pathPrefix = {});
    FakeRepository(const FakeRepository &) = delete;
    FakeRepository &operator=(const FakeRepository &) = delete;

    uint16_t Port() const;
    // "127.0.0.1:<port><prefix>": what "repository" of unchanged.ini holds.
    std::string BaseAddress() const;
    const std::filesystem::path &Folder() const { return folder_; }

    // Each replaces what was set for name before.
    void SetFault(const std::string &name, FileFault fault);
    // name is answered by the hostile form of its file (of an empty body when
    // the file is missing).
    void SetHostile(const std::string &name, Hostile kind, HostileOptions options = {});
    // Refusing: no connection is accepted at all.
    void SetRefusing(bool refusing);

    RequestLog &Log() { return *log_; }
    // The file names asked for under the repository's path, in order, decoded.
    std::vector<std::string> RequestedNames() const;

    // The name a request target asks for, or nullopt when it is outside
    // <prefix>/Balvix/update/ or not a plain file name.
    std::optional<std::string> NameOf(std::string_view target) const;

private:
    Reply Answer(const RecordedRequest &request) const;

    std::filesystem::path folder_;
    std::string prefix_;
    std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
    mutable std::mutex mutex_;
    std::map<std::string, FileFault> faults_;
    std::map<std::string, std::pair<Hostile, HostileOptions>> hostile_;
    std::unique_ptr<FakeHttpServer> server_; // last: stopped before the rest goes
};

} // namespace fake
