#include "platform/Autostart.h"

#include "platform/FileInstall.h"
#include "platform/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::system_error Error(int error, const std::string &what, const fs::path &file)
{
    return std::system_error(error, std::generic_category(), what + " " + file.string());
}

void CheckEntryName(const std::string &entryName)
{
    if (entryName.empty() || entryName == "." || entryName == ".." ||
        entryName.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        throw std::invalid_argument("autostart entry name is not a plain file name: " + entryName);
}

// One argument of an Exec line in double quotes: inside them '"', '`', '$'
// and '\' take a backslash.
std::string QuotedArgument(const std::string &argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// The Exec key's text as a .desktop string value: backslashes are escaped
// again (the file's own escape level), line breaks and tabs as \n \r \t, and
// '%' doubled so that no field code is read into it. Other control
// characters cannot be written in a string value at all.
std::string ExecValue(const std::string &commandLine)
{
    std::string value;
    for (char c : commandLine) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\r':
            value += "\\r";
            break;
        case '\t':
            value += "\\t";
            break;
        case '%':
            value += "%%";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                throw std::invalid_argument("program path holds a control character");
            value += c;
        }
    }
    return value;
}

std::string EntryText(const fs::path &program)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Balvix\n"
           "Exec=" +
           ExecValue(QuotedArgument(program.string())) + "\n";
}

} // namespace

fs::path AutostartEntryPath(const std::string &entryName)
{
    CheckEntryName(entryName);
    return ConfigHome() / "autostart" / (entryName + ".desktop");
}

void WriteAutostartEntry(const std::string &entryName, const fs::path &program)
{
    if (!program.is_absolute())
        throw std::invalid_argument("autostart program must be a full path: " + program.string());
    const std::string text = EntryText(program);
    const fs::path entry = AutostartEntryPath(entryName);
    fs::create_directories(entry.parent_path());
    // A reader sees the old entry or the new one, never half of one.
    AtomicFileWriter writer(entry, 0644);
    writer.Write(text);
    writer.Commit();
}

void RemoveAutostartEntry(const std::string &entryName)
{
    const fs::path entry = AutostartEntryPath(entryName);
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        throw Error(errno, "cannot remove", entry);
}

} // namespace platform
