// Preloaded into a program under test: the process kills itself (SIGKILL, as
// a power cut ends it) right before its Nth rename, N taken from
// BVX_CUT_AT_RENAME. Without that variable every rename goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    static int count;
    if (!real)
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    const char *cut = getenv("BVX_CUT_AT_RENAME");
    if (cut && ++count == atoi(cut))
        raise(SIGKILL);
    return real(from, to);
}
