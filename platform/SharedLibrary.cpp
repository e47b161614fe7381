/*
 * Thin layer over the dlopen family: the handle from OpenSharedLibrary serves symbol lookups until
 * CloseSharedLibrary, after which neither it nor its symbols may be used.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

void *OpenSharedLibrary(const std::string &file, std::string *error)
{
    void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        const char *why = dlerror();
        *error = why ? why : "unknown error";
    }
    return library;
}

void *SharedLibrarySymbol(void *library, const char *name)
{
    return dlsym(library, name);
}

void CloseSharedLibrary(void *library)
{
    dlclose(library);
}

} // namespace platform
