#pragma once
// What held a password: its buffers are wiped before they go back to the
// allocator, and the process keeps its memory from other processes of the
// same user (no core dump, no ptrace, no /proc/PID/mem).
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Overwrites size bytes at data with zeros; the compiler cannot leave it out
// because the memory is freed next.
void WipeMemory(void *data, std::size_t size) noexcept;
// Wipes all of text's buffer (past its end too, and the buffer inside the
// object that holds a short text), then empties it.
void WipeString(std::string &text) noexcept;

// A text that holds a secret: every buffer it lets go, when it grows, is
// assigned, moved from or destroyed, is wiped first. Read it as a
// std::string; copies made of that are the reader's to wipe.
class TSecretText {
public:
    TSecretText() = default;
    explicit TSecretText(std::string_view text) : text_(text) {}
    // Takes text's buffer and wipes what is left in text.
    explicit TSecretText(std::string &&text) noexcept;
    TSecretText(const TSecretText &other) : text_(other.text_) {}
    TSecretText(TSecretText &&other) noexcept;
    TSecretText &operator=(const TSecretText &other) { return *this = std::string_view(other.text_); }
    TSecretText &operator=(TSecretText &&other) noexcept;
    TSecretText &operator=(std::string_view text);
    ~TSecretText() { WipeString(text_); }

    operator const std::string &() const noexcept { return text_; }
    const std::string &Text() const noexcept { return text_; }
    std::size_t size() const noexcept { return text_.size(); }
    bool empty() const noexcept { return text_.empty(); }

    void reserve(std::size_t size);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void append(std::string_view more);

private:
    std::string text_;
};

// Makes this process not dumpable, as ssh-agent does: no core dump, and other
// processes of the same user can neither trace it nor read its memory.
// False when the system refused.
bool KeepMemoryPrivate() noexcept;
// Whether this process may be dumped (and read by its user's processes).
bool ProcessDumpable() noexcept;

} // namespace platform
