/*
 * Helpers that load the dial-up library under test, adjust its dial time limit, capture what the
 * process prints, and turn D-Bus path arrays and case descriptions into plain strings.
 * BindNmLibrary and SetDialTimeout open the same libpondial.so, so a limit set through one governs
 * dials made through the other.
 */
#include "NmTestSupport.h"

#include "TestEnv.h"

#include "client/core/Pondial.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace pondialtest {

void BindNmLibrary()
{
    ASSERT_EQ(BindPondialFile((testsupport::BinDir() / "libpondial.so").string()), "");
}

void SetDialTimeout(uint32_t milliseconds)
{
    // Looked up once per process; the library is never closed, so the pointer stays valid. A
    // failed lookup is kept as null too.
    static auto *set = [] {
        void *library = dlopen((testsupport::BinDir() / "libpondial.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<void (*)(uint32_t)>(dlsym(library, "PondialSetDialTimeoutMs")) : nullptr;
    }();
    ASSERT_NE(set, nullptr);
    set(milliseconds);
}

std::string Captured(const std::function<void()> &body)
{
    testsupport::TempDir dir;
    const auto file = dir.path() / "output";
    int sink = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Text buffered earlier must leave now, or it would end up in the file.
    fflush(stdout);
    fflush(stderr);
    int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    dup2(sink, STDOUT_FILENO);
    dup2(sink, STDERR_FILENO);
    close(sink);
    auto restore = [&] {
        // Flushed while the descriptors still lead to the file, or the body's last text would be
        // lost from it.
        fflush(stdout);
        fflush(stderr);
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        close(savedOut);
        close(savedErr);
    };
    try {
        body();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return testsupport::ReadFile(file);
}

std::vector<std::string> ObjectPaths(GVariant *array)
{
    std::vector<std::string> paths;
    GVariantIter iter;
    const gchar *path = nullptr;
    g_variant_iter_init(&iter, array);
    // "&o" only borrows the string from the array, hence the copy.
    while (g_variant_iter_next(&iter, "&o", &path))
        paths.emplace_back(path);
    return paths;
}

std::string CaseName(const std::string &what)
{
    std::string name;
    for (char c : what)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace pondialtest
