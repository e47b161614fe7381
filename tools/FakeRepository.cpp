/*
 * Answers update requests from the files of one folder, for clients under test. A request reaches
 * Answer through the callback given to the HTTP server; NameOf turns its target into a file name,
 * then the fault or hostile form set for that name decides the reply. The setters and Answer share
 * the two maps under mutex_, so a test can change a file's behaviour while the server runs.
 * RequestedNames puts the logged targets through the same NameOf.
 */
#include "tools/FakeRepository.h"

#include <cstdint>

#include "platform/FileSystem.h"

namespace fake {
namespace {

constexpr std::string_view kRepositoryPath = "/Balvix/update/";

// Gives nullopt for a "%" without two hex digits after it: "a%20b" becomes "a b", while "a%2" and
// "a%zz" are refused. A "+" stays as it is.
std::optional<std::string> PercentDecoded(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const std::string hex(text.substr(i + 1, 2));
        // Checked first because stoi throws on text such as "zz" and accepts a sign or leading
        // blank.
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::nullopt;
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
    }
    return out;
}

Reply Page(int status)
{
    Reply reply;
    reply.status = status;
    reply.contentType = "text/html";
    reply.body = "<html><body>" + std::to_string(status) + "</body></html>";
    return reply;
}

} // namespace

std::optional<FileFault> FileFaultNamed(std::string_view name)
{
    static const std::map<std::string_view, FileFault> names = {
        {"none", FileFault::None},   {"404", FileFault::NotFound}, {"500", FileFault::ServerError},
        {"stall", FileFault::Stall}, {"short", FileFault::Short},  {"silent", FileFault::Silent},
    };
    const auto found = names.find(name);
    // "none" yields FileFault::None, which differs from the nullopt of an unknown name.
    return found == names.end() ? std::nullopt : std::optional(found->second);
}

// The callback captures this, so the object must stay where it is. log_ has its value before
// server_ is built because it is declared earlier.
FakeRepository::FakeRepository(std::filesystem::path folder, std::string pathPrefix)
    : folder_(std::move(folder)), prefix_(std::move(pathPrefix)),
      server_(std::make_unique<FakeHttpServer>([this](const RecordedRequest &r) { return Answer(r); }, log_))
{
}

uint16_t FakeRepository::Port() const
{
    return server_->Port();
}

std::string FakeRepository::BaseAddress() const
{
    return server_->Address() + prefix_;
}

void FakeRepository::SetFault(const std::string &name, FileFault fault)
{
    std::lock_guard lock(mutex_);
    faults_[name] = fault;
    // Answer looks at hostile_ first, so an entry left here would hide the new fault. Setting
    // FileFault::None thus restores normal service.
    hostile_.erase(name);
}

void FakeRepository::SetHostile(const std::string &name, Hostile kind, HostileOptions options)
{
    std::lock_guard lock(mutex_);
    hostile_[name] = {kind, std::move(options)};
    faults_.erase(name);
}

void FakeRepository::SetRefusing(bool refusing)
{
    server_->SetRefusing(refusing);
}

std::optional<std::string> FakeRepository::NameOf(std::string_view target) const
{
    const std::string root = prefix_ + std::string(kRepositoryPath);
    if (!target.starts_with(root))
        return std::nullopt;
    // The checks run on the decoded name, so "%2e%2e" and "..%2Fx" are refused just like ".." and
    // "../x". The name is later joined to folder_ and must stay a single path component.
    const auto name = PercentDecoded(target.substr(root.size()));
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos ||
        name->find('\0') != std::string::npos)
        return std::nullopt;
    return name;
}

std::vector<std::string> FakeRepository::RequestedNames() const
{
    std::vector<std::string> names;
    // Filters by target alone: names of missing files are included and repeats are kept.
    for (const auto &request : log_->All())
        if (const auto name = NameOf(request.target))
            names.push_back(*name);
    return names;
}

Reply FakeRepository::Answer(const RecordedRequest &request) const
{
    if (request.method != "POST")
        return Page(405);
    const auto name = NameOf(request.target);
    if (!name)
        return Page(404);
    FileFault fault = FileFault::None;
    std::optional<std::pair<Hostile, HostileOptions>> hostile;
    {
        // Copies the settings out so that the lock is not held while the file is read.
        std::lock_guard lock(mutex_);
        if (const auto found = faults_.find(*name); found != faults_.end())
            fault = found->second;
        if (const auto found = hostile_.find(*name); found != hostile_.end())
            hostile = found->second;
    }
    if (hostile)
        return HostileReply(hostile->first, platform::ReadSmallFile(folder_ / *name, SIZE_MAX).value_or(""),
                            hostile->second);
    if (fault == FileFault::NotFound)
        return Page(404);
    if (fault == FileFault::ServerError)
        return Page(500);
    // A missing file gives 404 even when Stall, Short or Silent is set for it.
    auto content = platform::ReadSmallFile(folder_ / *name, SIZE_MAX);
    if (!content)
        return Page(404);

    Reply reply;
    reply.contentType = "application/octet-stream";
    reply.body = std::move(*content);
    if (fault == FileFault::Stall) {
        reply.framing = Framing::Stall;
        // A file of 5 bytes leaves 2 here.
        reply.body.resize(reply.body.size() / 2);
    } else if (fault == FileFault::Short) {
        reply.framing = Framing::Short;
    } else if (fault == FileFault::Silent) {
        reply.framing = Framing::Silent;
    }
    return reply;
}

} // namespace fake
