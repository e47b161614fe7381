// Entities in an answer are never loaded or expanded: a card cannot make the
// client read a local file, and an entity bomb is refused.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "AccountCard.h"
#include "TestEnv.h"
#include "client/core/Account.h"

using namespace cards;

namespace {

// Stands in both files of the first test, so finding it in a field shows that one of them was
// loaded.
const std::string kSecret = "SECRET-FROM-A-LOCAL-FILE";

// Tells whether anyone opened or read a file while the watch existed.
class FileAccessWatch {
public:
    // Non-blocking, because in the expected case there are no events, and a blocking read in
    // Touched() would then wait forever.
    explicit FileAccessWatch(const std::filesystem::path &file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(fd_, 0);
        // Watching starts here, so the file must exist and be fully written before; otherwise the
        // test's own opening of it would be counted.
        EXPECT_GE(inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    ~FileAccessWatch() { close(fd_); }
    // A copy would hold the same descriptor, and both destructors would close it.
    FileAccessWatch(const FileAccessWatch &) = delete;
    FileAccessWatch &operator=(const FileAccessWatch &) = delete;

    // The events are queued when the file is touched, so one read after the
    // fact finds them.
    bool Touched() const
    {
        // The kernel fills this with inotify_event records, hence the alignment. Their content is
        // not looked at; that there are some is enough.
        alignas(inotify_event) char buffer[4096];
        // Reading removes the events from the queue, so a second call could report false for the
        // same access. Ask each watch once.
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        // EAGAIN means an empty queue. Another error must fail the test, or a broken watch would
        // look like an untouched file.
        EXPECT_TRUE(got > 0 || errno == EAGAIN);
        return got > 0;
    }

private:
    int fd_;
};

bool HoldsSecret(const TAccountData &data)
{
    // Looks for the text anywhere in a field, so a secret surrounded by other characters is found
    // as well.
    for (const std::string *field : {&data.FIO, &data.Rate, &data.Deposit, &data.Days, &data.UID, &data.NewsHref}) {
        if (field->find(kSecret) != std::string::npos)
            return true;
    }
    return false;
}

std::string WithDoctype(const std::string &doctype, const std::vector<std::string> &entries)
{
    // The order is fixed by XML: declaration, DOCTYPE, then the document element. The card's own
    // declaration is therefore switched off.
    return R"(<?xml version="1.0" encoding="UTF-8"?>)" + doctype + Card(entries, {.declaration = ""});
}

TEST(DecodeEntities, LocalFilesNamedByTheAnswerAreNeverRead)
{
    testsupport::TempDir dir;
    const std::filesystem::path secret = dir.path() / "secret.txt";
    const std::filesystem::path dtd = dir.path() / "card.dtd";
    testsupport::WriteFile(secret, kSecret);
    // This DTD carries the secret in its own text. Loading it would reveal the secret without
    // secret.txt being opened, which is why both files are watched.
    testsupport::WriteFile(dtd,
                           "<!ENTITY fio \"" + kSecret + "\">\n<!ENTITY % more SYSTEM \"" + secret.string() + "\">\n");
    const std::string fileUrl = "file://" + secret.string();
    const std::string dtdUrl = "file://" + dtd.string();
    const std::string external = "<!DOCTYPE account [<!ENTITY fio SYSTEM \"" + fileUrl + "\">]>";

    // A reference to such an entity inside a value or in its place makes the answer
    // ACC_BAD_FORMAT. The last two cases name the DTD but do not need it for any value, so the
    // card must still be read, and without the DTD being opened.
    const struct {
        std::string name;
        std::string answer;
        int code;
    } cases[] = {
        {"external entity in a value", WithDoctype(external, Entries(Values({{0, "&fio;"}}))), ACC_BAD_FORMAT},
        {"external entity as a value node",
         WithDoctype(external,
                     [] {
                         std::vector<std::string> entries = Entries(Values());
                         entries[0] = "<entry><name/>&fio;</entry>";
                         return entries;
                     }()),
         ACC_BAD_FORMAT},
        {"external entity given by a bare path",
         WithDoctype("<!DOCTYPE account [<!ENTITY fio SYSTEM \"" + secret.string() + "\">]>",
                     Entries(Values({{0, "&fio;"}}))),
         ACC_BAD_FORMAT},
        {"external DTD declaring the entity",
         WithDoctype("<!DOCTYPE account SYSTEM \"" + dtdUrl + "\">", Entries(Values({{0, "&fio;"}}))), ACC_BAD_FORMAT},
        {"external parameter entity",
         WithDoctype("<!DOCTYPE account [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]>", Entries(Values())), ACC_OK},
        {"external DTD that is not used",
         WithDoctype("<!DOCTYPE account SYSTEM \"" + dtdUrl + "\">", Entries(Values())), ACC_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // New watches for each case tie an access to the answer that caused it. They are created
        // after both files were written.
        FileAccessWatch secretWatch(secret), dtdWatch(dtd);
        TAccountData data;
        EXPECT_EQ(DecodeAccountAnswer(c.answer, data), c.code);
        EXPECT_FALSE(HoldsSecret(data));
        EXPECT_FALSE(secretWatch.Touched());
        EXPECT_FALSE(dtdWatch.Touched());
        if (c.code == ACC_OK) {
            EXPECT_EQ(data.FIO, kFio);
        }
    }
}

// Ten levels of ten references each: a billion copies if it were expanded.
std::string BillionLaughs()
{
    // Each level refers ten times to the one below, so lol1 stands for 10 copies, lol2 for 100 and
    // lol9 for 10^9, about 3 GB of text from a declaration of less than a kilobyte.
    std::string doctype = "<!DOCTYPE account [<!ENTITY lol0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        doctype += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            doctype += "&lol" + std::to_string(level - 1) + ";";
        doctype += "\">";
    }
    return doctype + "]>";
}

TEST(DecodeEntities, EntityBombsAreRefused)
{
    // Expanding a needs b and expanding b needs a again, so a decoder that followed the references
    // would never finish.
    const std::string loop = "<!DOCTYPE account [<!ENTITY a \"x&b;\"><!ENTITY b \"y&a;\">]>";
    const struct {
        std::string name;
        std::string answer;
        int code;
    } cases[] = {
        {"billion laughs in a value", WithDoctype(BillionLaughs(), Entries(Values({{0, "&lol9;"}}))), ACC_BAD_FORMAT},
        {"billion laughs in an attribute",
         WithDoctype(BillionLaughs(),
                     [] {
                         std::vector<std::string> entries = Entries(Values());
                         entries[1] = "<entry a=\"&lol9;\"><name/><value/></entry>";
                         return entries;
                     }()),
         ACC_BAD_FORMAT},
        {"billion laughs declared, never used", WithDoctype(BillionLaughs(), Entries(Values())), ACC_OK},
        {"entities referring to each other", WithDoctype(loop, Entries(Values({{0, "&a;"}}))), ACC_BAD_FORMAT},
        {"an entity referring to itself",
         WithDoctype("<!DOCTYPE account [<!ENTITY a \"&a;\">]>", Entries(Values({{6, "&a;"}}))), ACC_BAD_FORMAT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TAccountData data;
        EXPECT_EQ(DecodeAccountAnswer(c.answer, data), c.code);
    }
}

} // namespace
