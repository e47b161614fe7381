#include "platform/Secret.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace platform {

void WipeMemory(void *data, std::size_t size) noexcept
{
    ::explicit_bzero(data, size);
}

void WipeString(std::string &text) noexcept
{
    // Within its capacity resize neither allocates nor throws.
    text.resize(text.capacity());
    WipeMemory(text.data(), text.size());
    text.clear();
}

TSecretText::TSecretText(std::string &&text) noexcept : text_(std::move(text))
{
    WipeString(text);
}

TSecretText::TSecretText(TSecretText &&other) noexcept : text_(std::move(other.text_))
{
    WipeString(other.text_);
}

TSecretText &TSecretText::operator=(TSecretText &&other) noexcept
{
    if (this != &other) {
        WipeString(text_);
        text_ = std::move(other.text_);
        WipeString(other.text_);
    }
    return *this;
}

TSecretText &TSecretText::operator=(std::string_view text)
{
    const std::less<const char *> before;
    if (!before(text.data(), text_.data()) && !before(text_.data() + text_.size(), text.data())) {
        // Part of this text itself: wiping would take it.
        TSecretText copy(text);
        return *this = std::move(copy);
    }
    WipeString(text_);
    append(text);
    return *this;
}

void TSecretText::reserve(std::size_t size)
{
    if (size <= text_.capacity())
        return;
    // A string that grows frees its old buffer as it is: move to a new one
    // by hand and wipe the old.
    std::string larger;
    larger.reserve(size);
    larger.append(text_);
    WipeString(text_);
    text_.swap(larger);
}

void TSecretText::append(std::string_view more)
{
    if (text_.size() + more.size() > text_.capacity())
        reserve(std::max(2 * text_.capacity(), text_.size() + more.size()));
    text_.append(more);
}

bool KeepMemoryPrivate() noexcept
{
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool ProcessDumpable() noexcept
{
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
}

} // namespace platform
